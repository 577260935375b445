#pragma once
// Every graph filter mode (0 to 28) with all twelve arguments at one end of the int range, at -1
// or at 0, each on a fresh graph of the caller's: the call ends with 0 or -1 and the graph keeps
// its size. `also` sees each graph before it is released.
#include <gtest/gtest.h>

#include <cstdint>

#include "media/graphics/graph_filter.h"
#include "media/graphics/graph_handle.h"

namespace filter_argument_extremes {

template <class Make, class Also>
void RunEveryModeAtTheExtremes(int width, int height, Make make, Also also) {
  for (const int value : {INT32_MAX, INT32_MIN, -1, 0}) {
    const ZiDiv::GraphFilterArgs args{value, value, value, value, value, value,
                                      value, value, value, value, value, value};
    for (int mode = 0; mode <= 28; ++mode) {
      SCOPED_TRACE(testing::Message() << "mode " << mode << " value " << value);
      const int g = make();
      ASSERT_GE(g, 0);
      const int result = ZiDiv::RunGraphFilter(g, mode, args);
      EXPECT_TRUE(result == 0 || result == -1) << result;
      int w = 0, h = 0;
      ASSERT_EQ(ZiDiv::GetGraphDimensions(g, &w, &h), 0);
      EXPECT_EQ(w, width);
      EXPECT_EQ(h, height);
      also(g);
      ZiDiv::ReleaseGraphHandle(g);
    }
  }
}

}  // namespace filter_argument_extremes
