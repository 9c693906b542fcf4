#pragma once
// The widget application of the host package tests: one GuardedApplication (as the host program
// has) and one application object for the whole test program, made before the first test.
#include <QApplication>

#include <gtest/gtest.h>

#include <memory>

#include "host/package/guardedapplication.h"
#include "host/package/hostapplication.h"

namespace quenda::testing {

class WidgetApplication : public ::testing::Environment {
public:
    void SetUp() override {
        static int argc = 1;
        static char name[] = "host_package_test";
        static char* argv[] = {name, nullptr};
        app_ = std::make_unique<GuardedApplication>(argc, argv);
        QApplication::setApplicationDisplayName(QStringLiteral("Quenda pruebas"));
        hostApp_ = std::make_unique<HostApplication>();
    }
    void TearDown() override {
        hostApp_.reset();
        app_.reset();
    }

private:
    std::unique_ptr<GuardedApplication> app_;
    std::unique_ptr<HostApplication> hostApp_;
};

}  // namespace quenda::testing
