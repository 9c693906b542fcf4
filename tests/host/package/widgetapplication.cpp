// Registers the widget application for the tests that need no server.
#include "widgetapplication.h"

namespace {
[[maybe_unused]] ::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new quenda::testing::WidgetApplication);
}
