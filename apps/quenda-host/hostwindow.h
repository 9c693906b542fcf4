#pragma once
// HostWindow: the main window of quenda-host. It embeds the process form that a plug-in returned
// by its window handle, passes every change of its size on to the plug-in's resize exports, and
// unloads the plug-in when it closes. Threading: user-interface thread only.

#include <QMainWindow>
#include <QPointer>

namespace quenda {

class PluginLibrary;

class HostWindow : public QMainWindow {
    Q_OBJECT

public:
    HostWindow(PluginLibrary& plugin, const QString& sessionText, QWidget* parent = nullptr);

    // Finds the form by its window handle and puts it in the window. Throws Exception when the
    // handle names no widget of this process.
    void embed(quintptr windowHandle);
    QWidget* embeddedForm() const { return form_; }

    // Writes a PNG of the window as the screen shows it (the widgets' own rendering when the
    // platform cannot read the screen). Throws Exception when the file cannot be written.
    void saveScreenshot(const QString& path);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void areaResized(const QSize& size);

    PluginLibrary& plugin_;
    QWidget* area_;
    QPointer<QWidget> form_;
    QSize lastSize_;
};

}  // namespace quenda
