#pragma once

#include <QAtomicInt>

// Slots and GUI-only methods of the managers open with ORV_ASSERT_GUI_THREAD(): a call from any other thread is
// logged as an error and counted, so a test (GuiThreadRecorder) can require that none happened.
class GuiThread {
public:
    static bool isGuiThread();
    static void check(const char *function);
    static int violations();
    static void resetViolations();

private:
    static QAtomicInt s_violations;
};

#define ORV_ASSERT_GUI_THREAD() GuiThread::check(Q_FUNC_INFO)
