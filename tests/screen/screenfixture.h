#pragma once
// The plug-in's four modules, created as the load function creates them, against the embedded
// server with the demo data (serverfixture.h), with helpers that drive the process form the way
// a user does.
#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include "entry/crearmodulos.h"
#include "host/connection/sclientdataset.h"
#include "host/package/hostapplication.h"
#include "host/package/hostglobals.h"
#include "host/package/scriptedmessageservice.h"
#include "library/tdtmgnlibre.h"
#include "screen/pyvorinmodulos.h"
#include "screen/tcaptura.h"
#include "screen/tdtmpyvorin.h"
#include "screen/tfrmpyvorin.h"
#include "serverfixture.h"

namespace quenda::testing {

class ScreenTest : public ::testing::Test {
protected:
    void SetUp() override {
        cargar();
    }
    // Unloading shows nothing: a message here would be an error of the close handler.
    void TearDown() override {
        ScopedMessageScript script;
        LiberarModulos();
        EXPECT_TRUE(script->texts().isEmpty()) << script->texts().join(u'\n').toStdString();
    }

    // What the load function does after it has stored its arguments.
    static void cargar() {
        setLoadGlobals();
        gStServerGUID = QStringLiteral("{6B1D2C4E-0F3A-4B5C-9D7E-1A2B3C4D5E6F}");
        gStServerName = QStringLiteral("QPyvorin.QPyvorinDmr");
        CrearModulos();
    }

    static QLineEdit* campo(const char* name) {
        return FrmPyvorin->findChild<QLineEdit*>(QString::fromLatin1(name));
    }

    // Types over what a code edit holds, as a user who selects it first.
    static void escribirCodigo(const char* name, const QString& codigo) {
        QLineEdit* edit = campo(name);
        edit->selectAll();
        QTest::keyClicks(edit, codigo);
    }

    // Codes 1 and 1 and the movements of the demo month in the grid.
    static void abrirMovimientos() {
        escribirCodigo("DBEdtCodCont", QStringLiteral("1"));
        escribirCodigo("DBEdtCodIpro", QStringLiteral("1"));
        FrmPyvorin->QSDBQbe1->Kquery(QString());
        ASSERT_GT(DtmPyvorin->QryQBE->RecordCount(), 0);
    }

    // Where the tests leave the screenshots and files a person may want to look at.
    static QString artifacts() {
        const QString folder = QStringLiteral(QUENDA_ARTIFACTS_DIR);
        QDir().mkpath(folder);
        return folder;
    }
};

}  // namespace quenda::testing
