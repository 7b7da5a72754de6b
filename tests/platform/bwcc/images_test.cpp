// The icon, cursors and check-mark bitmap compiled into the Qt host.
#include <gtest/gtest.h>

#include <QImage>
#include <QString>

namespace {

struct ImageCase {
  const char* resource;
  int size;
};

class Images : public ::testing::TestWithParam<ImageCase> {};

TEST_P(Images, LoadsWithItsSizeAndATransparentBackground) {
  const QImage image(QString::fromLatin1(GetParam().resource));
  ASSERT_FALSE(image.isNull()) << GetParam().resource;
  EXPECT_EQ(image.size(), QSize(GetParam().size, GetParam().size));
  EXPECT_TRUE(image.hasAlphaChannel());
  EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);
  int opaque = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) opaque += qAlpha(image.pixel(x, y)) != 0;
  EXPECT_GT(opaque, image.width() * image.height() / 10);
}

INSTANTIATE_TEST_SUITE_P(Resources, Images,
                         ::testing::Values(ImageCase{":/kostlupe.xpm", 32}, ImageCase{":/cursor_1.xpm", 32},
                                           ImageCase{":/cursor_2.xpm", 32}, ImageCase{":/bitmap_1.xpm", 13}));

// Both cursors point with the centre of the lens: the hot spot (12, 12) is inside the
// ring, and the counting cursor differs from the idle one there.
TEST(Cursors, HotSpotIsTheCentreOfTheLens) {
  const QImage counting(QStringLiteral(":/cursor_1.xpm"));
  const QImage idle(QStringLiteral(":/cursor_2.xpm"));
  EXPECT_NE(counting.pixel(12, 12), idle.pixel(12, 12));
  for (const QPoint ring : {QPoint(12, 3), QPoint(3, 12), QPoint(21, 12), QPoint(12, 21)})
    EXPECT_EQ(idle.pixel(ring) & 0xFFFFFF, 0u) << ring.x() << "," << ring.y();
}

}  // namespace
