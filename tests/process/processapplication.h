#pragma once
// The widget application of the process client tests, made before the first test, with the
// user's folders pointed at a temporary folder for the whole program (trace files land there).
#include <QApplication>

#include <gtest/gtest.h>

#include <memory>

#include "../util/temporaryuserfolders.h"
#include "host/package/guardedapplication.h"

namespace quenda::testing {

class ProcessApplication : public ::testing::Environment {
public:
    void SetUp() override {
        static int argc = 1;
        static char name[] = "process_test";
        static char* argv[] = {name, nullptr};
        folders_ = std::make_unique<test::TemporaryUserFolders>();
        app_ = std::make_unique<GuardedApplication>(argc, argv);
        QApplication::setApplicationDisplayName(QStringLiteral("Quenda pruebas"));
    }
    void TearDown() override {
        app_.reset();
        folders_.reset();
    }

private:
    std::unique_ptr<test::TemporaryUserFolders> folders_;
    std::unique_ptr<GuardedApplication> app_;
};

}  // namespace quenda::testing
