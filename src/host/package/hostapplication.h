#pragma once
// HostApplication: the application object of the host package. It owns the modules of the loaded
// plug-ins (data modules, forms, dialogs) and frees what is left of them when it ends; its integer
// tag holds the current company code, and its title heads the outcome messages.
//
// The host program makes one right after its QApplication, so that the modules are freed while the
// widget system still runs. When none was made, instance() makes one owned by the QApplication:
// it frees its modules when the event loop quits; modules that are widgets and are still alive when
// the QApplication itself is gone are left to the end of the process (Qt cannot free widgets then).
//
// Threading: user-interface thread only.

#include <QList>
#include <QObject>
#include <QString>

#include <memory>
#include <utility>
#include <vector>

namespace quenda {

class HostApplication : public QObject {
    Q_OBJECT

public:
    HostApplication();  // becomes instance() until it ends
    ~HostApplication() override;

    static HostApplication& instance();
    static bool exists();

    // The current company code (the class library's application tag).
    int tag() const { return tag_; }
    void setTag(int tag);

    // The application's title: what outcome messages and the error display carry as caption.
    QString title() const;
    void setTitle(const QString& title) { title_ = title; }

    // Creates a module owned by the application object. The constructor is the module's creation
    // handler; when it throws, nothing is kept and the error goes on to the caller.
    template <class Module, class... Args>
    Module* createModule(Args&&... args) {
        auto module = std::make_unique<Module>(std::forward<Args>(args)...);
        adopt(module.get());
        return module.release();
    }
    // Takes a module over (it must have no Qt parent). The application object frees it, in the
    // reverse order of adoption, unless someone releases it first.
    void adopt(QObject* module);
    // Frees one module now; a module that is not (or no longer) owned is ignored.
    void release(QObject* module);
    // Frees every module, the newest first.
    void releaseAll();
    QList<QObject*> modules() const;

signals:
    void tagChanged(int tag);

private:
    std::unique_ptr<QObject> take(QObject* module);

    int tag_ = 0;
    QString title_;
    std::vector<std::unique_ptr<QObject>> modules_;  // in order of adoption
};

}  // namespace quenda
