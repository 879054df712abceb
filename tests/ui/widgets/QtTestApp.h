#pragma once
// The QApplication every window test runs in (offscreen platform).
#include <QApplication>
QApplication& TestApp();
