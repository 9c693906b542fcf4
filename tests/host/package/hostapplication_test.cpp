/*
 * Checks who owns the modules of a HostApplication and how the host's global variables are
 * cleared. The application creates modules, keeps them in a list and frees them on request or at
 * its own end; one deleted elsewhere drops out of the list. The shared instance and the globals
 * outlive a single test, so the tests that change them reset them.
 */
#include "host/package/hostapplication.h"

#include <QSignalSpy>
#include <QWidget>

#include <gtest/gtest.h>

#include <stdexcept>

#include "host/package/hostglobals.h"
#include "qstringprinter.h"

namespace quenda {
namespace {

// A module that writes its name into a shared log when it is freed.
class LoggingModule : public QObject {
public:
    LoggingModule(QStringList* log, const QString& name) : log_(log) { setObjectName(name); }
    ~LoggingModule() override { log_->append(objectName()); }

private:
    // Borrowed: the destructor appends to this list, so it must outlive the module.
    QStringList* log_;
};

class FailingModule : public QObject {
public:
    FailingModule() { throw std::runtime_error("no se pudo crear"); }
};

TEST(HostApplicationTest, TheTagIsTheCurrentCompany) {
    HostApplication& app = HostApplication::instance();
    QSignalSpy spy(&app, &HostApplication::tagChanged);
    app.setTag(7);
    app.setTag(7);
    EXPECT_EQ(app.tag(), 7);
    // Setting the tag it already has raises no signal, so two calls give one.
    EXPECT_EQ(spy.count(), 1);
    app.setTag(0);
}

TEST(HostApplicationTest, OwnsModulesAndFreesThemNewestFirst) {
    HostApplication app;  // a second one beside the test program's: owns only its own modules
    QStringList freed;
    auto* libre = app.createModule<LoggingModule>(&freed, QStringLiteral("DtmGnLibre"));
    app.createModule<LoggingModule>(&freed, QStringLiteral("DtmPyvorin"));
    auto* captura = app.createModule<LoggingModule>(&freed, QStringLiteral("Captura"));
    EXPECT_EQ(app.modules().size(), 3);

    app.release(captura);
    app.release(captura);  // no longer owned: ignored
    EXPECT_EQ(freed, QStringList{QStringLiteral("Captura")});

    delete libre;  // freed by someone else: it leaves the list
    EXPECT_EQ(app.modules().size(), 1);
    // Has to run before the test ends: freed is declared after app and is destroyed first, so a
    // module still owned then would write to a list that no longer exists.
    app.releaseAll();
    EXPECT_EQ(freed, (QStringList{QStringLiteral("Captura"), QStringLiteral("DtmGnLibre"),
                                  QStringLiteral("DtmPyvorin")}));
    EXPECT_TRUE(app.modules().isEmpty());
}

TEST(HostApplicationTest, AModuleWhoseCreationFailsIsNotKept) {
    HostApplication app;
    // The error reaches the caller unchanged, and the half-built module does not enter the list.
    EXPECT_THROW(app.createModule<FailingModule>(), std::runtime_error);
    EXPECT_TRUE(app.modules().isEmpty());
}

TEST(HostApplicationTest, FreesWidgetModulesWhenItEnds) {
    // A QPointer turns null when its object is destroyed, so the deletion can be checked without
    // touching the freed widget.
    QPointer<QWidget> form;
    {
        HostApplication app;
        form = app.createModule<QWidget>();
        form->show();
    }
    EXPECT_TRUE(form.isNull());
}

TEST(HostGlobalsTest, ClearingTheLoginKeepsTheLoadArguments) {
    gStParSrv = QStringLiteral("localhost:5000");
    gStCodiUsua = QStringLiteral("ADMIN");
    gStPassUsua = QStringLiteral("x");
    gInSessionID = 12;
    gStCodiEmpr = QStringLiteral("1");
    clearLoginGlobals();
    // The server argument is no part of the login, so it stays until clearHostGlobals() clears it
    // as well.
    EXPECT_EQ(gStParSrv, QStringLiteral("localhost:5000"));
    EXPECT_TRUE(gStCodiUsua.isEmpty());
    EXPECT_TRUE(gStPassUsua.isEmpty());
    EXPECT_TRUE(gStCodiEmpr.isEmpty());
    EXPECT_EQ(gInSessionID, 0);
    clearHostGlobals();
    EXPECT_TRUE(gStParSrv.isEmpty());
}

}  // namespace
}  // namespace quenda
