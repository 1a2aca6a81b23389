#pragma once

#include "framework/core/Runtime.h"
#include "framework/gui/ImplicitWindow.h"

#include <gtest/gtest.h>

#include <memory>

// A fixture holding the open window of class W, built through ImplicitWindow for each test and
// closed after it (its widgets are gone before the next test opens a new one).
template <class W> class WindowTest : public ::testing::Test {
  protected:
    void SetUp() override { w = ImplicitWindow<W>(); }
    void TearDown() override {
        w->Close();
        w.reset();
        ProcessEvents();
    }

    std::shared_ptr<W> w;
};
