// Build-time helper: writes the program icon as PNG files of the sizes a desktop's menus and
// panels use, in the hicolor layout <folder>/<n>x<n>/apps/kostlupe.png.
#include <QDir>
#include <QImage>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s icon.xpm folder size...\n", argv[0]);
    return 2;
  }
  QImage icon(QString::fromLocal8Bit(argv[1]));
  if (icon.isNull()) {
    std::fprintf(stderr, "%s: cannot read %s\n", argv[0], argv[1]);
    return 1;
  }
  for (int i = 3; i < argc; ++i) {
    int size = std::atoi(argv[i]);
    // Whole multiples keep the drawing's hard pixel edges; other sizes are smoothed.
    Qt::TransformationMode mode = size % icon.width() == 0 ? Qt::FastTransformation : Qt::SmoothTransformation;
    QString folder = QStringLiteral("%1/%2x%2/apps").arg(QString::fromLocal8Bit(argv[2])).arg(size);
    QString file = folder + QStringLiteral("/kostlupe.png");
    if (!QDir().mkpath(folder) || !icon.scaled(size, size, Qt::IgnoreAspectRatio, mode).save(file, "PNG")) {
      std::fprintf(stderr, "%s: cannot write %s\n", argv[0], qPrintable(file));
      return 1;
    }
  }
  return 0;
}
