// The icon, cursors and check-mark bitmap compiled into the Qt host.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QString>
#include <fstream>
#include <functional>
#include <sstream>

#include "app/templates.h"
#include "platform/qt/images.h"
#include "platform/qt/menu_view.h"
#include "platform/qt/qt_host.h"

namespace kl {
namespace {

struct ImageCase {
  const char* name;
  std::function<QImage()> load;
  int size;
};

class Images : public ::testing::TestWithParam<ImageCase> {};

TEST_P(Images, LoadsWithItsSizeAndATransparentBackground) {
  const QImage image = GetParam().load();
  ASSERT_FALSE(image.isNull()) << GetParam().name;
  EXPECT_EQ(image.size(), QSize(GetParam().size, GetParam().size));
  EXPECT_TRUE(image.hasAlphaChannel());
  EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);
  int opaque = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) opaque += qAlpha(image.pixel(x, y)) != 0;
  EXPECT_GT(opaque, image.width() * image.height() / 10);
}

QImage CursorImage(CursorKind kind) { return LoadCursor(kind).pixmap().toImage(); }

INSTANTIATE_TEST_SUITE_P(Compiled, Images,
                         ::testing::Values(ImageCase{"kostlupe", ProgramIcon, 32},
                                           ImageCase{"cursor_1", [] { return CursorImage(CursorKind::Counting); }, 32},
                                           ImageCase{"cursor_2", [] { return CursorImage(CursorKind::Idle); }, 32},
                                           ImageCase{"bitmap_1", CheckMark, 13}),
                         [](const auto& info) { return std::string(info.param.name); });

// Both cursors point with the centre of the lens: the hot spot (12, 12) is inside the
// ring, and the counting cursor differs from the idle one there.
TEST(Cursors, HotSpotIsTheCentreOfTheLens) {
  const QImage counting = CursorImage(CursorKind::Counting);
  const QImage idle = CursorImage(CursorKind::Idle);
  EXPECT_EQ(LoadCursor(CursorKind::Counting).hotSpot(), QPoint(12, 12));
  EXPECT_EQ(LoadCursor(CursorKind::Idle).hotSpot(), QPoint(12, 12));
  EXPECT_NE(counting.pixel(12, 12), idle.pixel(12, 12));
  for (const QPoint ring : {QPoint(12, 3), QPoint(3, 12), QPoint(21, 12), QPoint(12, 21)})
    EXPECT_EQ(idle.pixel(ring) & 0xFFFFFF, 0u) << ring.x() << "," << ring.y();
}

TEST(Cursors, HotSpotFromTheXpmHeader) {
  const struct {
    const char* header;
    QPoint hot;
  } cases[] = {{"32 32 4 1 12 12", {12, 12}}, {"16 16 2 1 0 15", {0, 15}}, {"13 13 2 1", {-1, -1}}, {"", {-1, -1}}};
  for (const auto& c : cases) {
    const char* const xpm[] = {c.header};
    EXPECT_EQ(XpmHotSpot(xpm), c.hot) << c.header;
  }
}

// The images are read without Qt's image plugins, which start-up would otherwise map.
TEST(Images, NeedNoImagePlugin) {
  QtHost host("/tmp");
  MenuPtr menu = Menu::Create();
  menu->AppendText("Ortszone", 1001);
  menu->At(0)->checked = menu->At(0)->checkBitmap = true;
  std::unique_ptr<QMenu> shown = BuildMenu(*menu, nullptr);
  struct : DialogHandler {
  } handler;
  QtDialog info(InfoDialogTemplate(), handler, {}, nullptr, {});
  info.grab();
  EXPECT_FALSE(QApplication::windowIcon().isNull()) << "the program's icon for every window";
  std::stringstream maps;
  maps << std::ifstream("/proc/self/maps").rdbuf();
  EXPECT_EQ(maps.str().find("/imageformats/"), std::string::npos);
}

}  // namespace
}  // namespace kl
