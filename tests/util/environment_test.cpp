/*
 * Tests how the development environment is recognised from the setting QUENDA_ENTORNO_DESARROLLO.
 * The variable belongs to the whole process, so each test changes it under a guard that restores
 * it.
 */
#include "util/environment.h"

#include <gtest/gtest.h>

#include "qstringprinter.h"

#include <QFile>

namespace {

// Linux reports the tracing process here, 0 meaning none. If the file cannot be opened the process
// counts as not traced.
bool traced() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    return !status.readAll().contains("TracerPid:\t0\n");
}

// Remembers separately whether the variable was set, because qgetenv returns an empty value both
// for an unset and for an empty one.
class EnvironmentVariableGuard {
public:
    explicit EnvironmentVariableGuard(const char* name)
        : name_(name), wasSet_(qEnvironmentVariableIsSet(name)), saved_(qgetenv(name)) {}
    ~EnvironmentVariableGuard() {
        if (wasSet_)
            qputenv(name_, saved_);
        else
            qunsetenv(name_);
    }

private:
    // Only the pointer is kept, so the name must outlive the guard, as a literal does.
    const char* name_;
    bool wasSet_;
    QByteArray saved_;
};

TEST(EnEntornoDesarrollo, TheSettingTurnsItOn) {
    EnvironmentVariableGuard guard("QUENDA_ENTORNO_DESARROLLO");
    qputenv("QUENDA_ENTORNO_DESARROLLO", "1");
    EXPECT_TRUE(quenda::EnEntornoDesarrollo());
}

TEST(EnEntornoDesarrollo, OffWithoutDebuggerOrSetting) {
    if (traced())
        GTEST_SKIP() << "running under a debugger";
    EnvironmentVariableGuard guard("QUENDA_ENTORNO_DESARROLLO");
    qputenv("QUENDA_ENTORNO_DESARROLLO", "0");
    EXPECT_FALSE(quenda::EnEntornoDesarrollo());
    qunsetenv("QUENDA_ENTORNO_DESARROLLO");
    EXPECT_FALSE(quenda::EnEntornoDesarrollo());
}

}  // namespace
