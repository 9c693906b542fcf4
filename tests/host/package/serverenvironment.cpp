// Registers the widget application and then the embedded server, in this order, for the tests
// that talk to the server.
#include "serverfixture.h"
#include "widgetapplication.h"

namespace {
[[maybe_unused]] ::testing::Environment* const application =
    ::testing::AddGlobalTestEnvironment(new quenda::testing::WidgetApplication);
[[maybe_unused]] ::testing::Environment* const server =
    ::testing::AddGlobalTestEnvironment(new quenda::testing::EmbeddedServerEnvironment);
}  // namespace
