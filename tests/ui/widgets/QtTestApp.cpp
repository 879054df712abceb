/*
 * Creates one QApplication on the first call to TestApp and shares it with later callers; the
 * registered environment destroys it after the tests, ahead of static destruction.
 */
#include "ui/widgets/QtTestApp.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <memory>

namespace {
// QApplication keeps references to argc and argv, so they must outlive it.
int g_argc = 1;
char g_arg0[] = "ui_widgets";
char* g_argv[] = {g_arg0, nullptr};
std::unique_ptr<QApplication> g_app;

class QtEnvironment : public ::testing::Environment {
public:
    void SetUp() override { TestApp(); }
    void TearDown() override { g_app.reset(); }
};

[[maybe_unused]] auto* const g_env = ::testing::AddGlobalTestEnvironment(new QtEnvironment);
}  // namespace

QApplication& TestApp() {
    if (!g_app) {
        // Read while QApplication is constructed, so it must be set before.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        g_app = std::make_unique<QApplication>(g_argc, g_argv);
    }
    return *g_app;
}
