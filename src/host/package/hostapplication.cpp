/*
 * Keeps one current application object and a list of owned modules. adopt() adds to the list, and
 * take() is the one step by which release() and the destroyed signal remove a given module, while
 * releaseAll() empties it from the back.
 */
#include "host/package/hostapplication.h"

#include <QApplication>
#include <QGuiApplication>

#include <algorithm>

namespace quenda {

namespace {
HostApplication* current = nullptr;
}

HostApplication::HostApplication() {
    // The first object stays current; another made during its life does not replace it.
    if (!current)
        current = this;
}

HostApplication::~HostApplication() {
    if (QApplication::instance()) {
        releaseAll();
    } else {
        // The QApplication is gone: Qt cannot free widgets any more, so those stay to the end of
        // the process; the other modules are freed as usual.
        while (!modules_.empty()) {
            std::unique_ptr<QObject> module = std::move(modules_.back());
            modules_.pop_back();
            if (module->isWidgetType())
                (void)module.release();
        }
    }
    if (current == this)
        current = nullptr;
}

HostApplication& HostApplication::instance() {
    if (!current) {
        // The constructor sets current itself, which is why the result is read from there below.
        auto* made = new HostApplication;  // owned by the QApplication, or lives to the end
        if (QCoreApplication* app = QCoreApplication::instance()) {
            made->setParent(app);
            // Children of the QApplication are destroyed too late for widgets to be freed, so the
            // modules go when the event loop ends.
            connect(app, &QCoreApplication::aboutToQuit, made, &HostApplication::releaseAll);
        }
    }
    return *current;
}

bool HostApplication::exists() {
    return current != nullptr;
}

void HostApplication::setTag(int tag) {
    if (tag == tag_)
        return;
    tag_ = tag;
    emit tagChanged(tag_);
}

QString HostApplication::title() const {
    if (!title_.isEmpty())
        return title_;
    const QString display = QGuiApplication::applicationDisplayName();
    return display.isEmpty() ? QCoreApplication::applicationName() : display;
}

void HostApplication::adopt(QObject* module) {
    if (!module)
        return;
    // A second entry for the same module would give it two owners and delete it twice.
    if (std::any_of(modules_.begin(), modules_.end(),
                    [module](const auto& owned) { return owned.get() == module; }))
        return;
    modules_.emplace_back(module);
    // A module freed by someone else (a form that deletes itself on close) leaves the list.
    connect(module, &QObject::destroyed, this,
            [this](QObject* gone) { (void)take(gone).release(); });
}

// Compares addresses only, so it also works for an object already being destroyed. The caller
// decides what follows: release() deletes the module, the destroyed handler just lets go of the
// pointer.
std::unique_ptr<QObject> HostApplication::take(QObject* module) {
    const auto found = std::find_if(modules_.begin(), modules_.end(),
                                    [module](const auto& owned) { return owned.get() == module; });
    if (found == modules_.end())
        return nullptr;
    std::unique_ptr<QObject> taken = std::move(*found);
    modules_.erase(found);
    return taken;
}

void HostApplication::release(QObject* module) {
    if (!module)
        return;
    // The module is off the list before it is deleted, so its destroyed signal finds no entry and
    // does nothing.
    take(module).reset();
}

void HostApplication::releaseAll() {
    // The list is read afresh on each turn, since a module's destructor may release others.
    // Adopted as A, B, C, they go as C, B, A.
    while (!modules_.empty()) {
        std::unique_ptr<QObject> module = std::move(modules_.back());
        modules_.pop_back();
        module.reset();
    }
}

QList<QObject*> HostApplication::modules() const {
    QList<QObject*> owned;
    for (const auto& module : modules_) owned.append(module.get());
    return owned;
}

}  // namespace quenda
