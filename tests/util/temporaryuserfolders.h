#pragma once
// Points the user's home, data and configuration folders at a fresh temporary folder for the
// lifetime of the object, so that tests never touch the real home. Restores the environment on
// destruction. One per test; not thread-safe (it changes the process environment).

#include <QByteArray>
#include <QDir>
#include <QTemporaryDir>

#include <array>
#include <optional>

namespace quenda::test {

class TemporaryUserFolders {
public:
    TemporaryUserFolders() {
        for (std::size_t i = 0; i < kVariables.size(); ++i) {
            if (qEnvironmentVariableIsSet(kVariables[i]))
                saved_[i] = qgetenv(kVariables[i]);
        }
        qputenv("HOME", home().toLocal8Bit());
        qputenv("XDG_DATA_HOME", dataHome().toLocal8Bit());
        qputenv("XDG_CONFIG_HOME", root_.filePath(QStringLiteral("config")).toLocal8Bit());
    }
    ~TemporaryUserFolders() {
        for (std::size_t i = 0; i < kVariables.size(); ++i) {
            if (saved_[i])
                qputenv(kVariables[i], *saved_[i]);
            else
                qunsetenv(kVariables[i]);
        }
    }
    TemporaryUserFolders(const TemporaryUserFolders&) = delete;
    TemporaryUserFolders& operator=(const TemporaryUserFolders&) = delete;

    bool isValid() const { return root_.isValid(); }
    QString home() const { return root_.filePath(QStringLiteral("home")); }
    QString dataHome() const { return root_.filePath(QStringLiteral("data")); }
    QString documents() const { return home() + QStringLiteral("/Documents"); }
    QString path(const QString& relative) const { return root_.filePath(relative); }

private:
    static constexpr std::array<const char*, 3> kVariables = {"HOME", "XDG_DATA_HOME",
                                                              "XDG_CONFIG_HOME"};
    QTemporaryDir root_;
    std::array<std::optional<QByteArray>, 3> saved_;
};

}  // namespace quenda::test
