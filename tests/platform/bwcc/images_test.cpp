// The icon, cursors and check-mark bitmap compiled into the Qt host.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QString>
#include <algorithm>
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

// The window icon comes in the sizes a window manager or panel asks of a window, each rendered from
// the drawing at that size: smooth edges (partly transparent pixels) rather than a small
// bitmap scaled up in hard steps.
TEST(ProgramIcon, EverySizeIsRenderedFromTheDrawing) {
  const QIcon icon = ProgramIcons();
  QList<QSize> sizes = icon.availableSizes();
  std::sort(sizes.begin(), sizes.end(), [](QSize a, QSize b) { return a.width() < b.width(); });
  EXPECT_EQ(sizes, (QList<QSize>{{16, 16}, {22, 22}, {24, 24}, {32, 32}, {48, 48}, {64, 64}}));
  for (const QSize size : sizes) {
    const QImage image = icon.pixmap(size).toImage();
    ASSERT_EQ(image.size(), size);
    int soft = 0;
    for (int y = 0; y < image.height(); ++y) {
      for (int x = 0; x < image.width(); ++x) soft += qAlpha(image.pixel(x, y)) > 0 && qAlpha(image.pixel(x, y)) < 255;
    }
    EXPECT_GT(soft, size.width() / 2) << size.width() << " px: smoothed edges";
    EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0) << size.width();
  }
  EXPECT_EQ(ProgramIcon().size(), QSize(32, 32));
  constexpr QImage::Format kPremultiplied = QImage::Format_ARGB32_Premultiplied;
  EXPECT_EQ(ProgramIcon().convertToFormat(kPremultiplied),
            icon.pixmap(QSize(32, 32)).toImage().convertToFormat(kPremultiplied))
      << "the Info box shows the window's icon";
}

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
