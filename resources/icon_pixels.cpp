// Build-time helper: writes the program icon's PNG files as a C++ source of ARGB pixel arrays, so
// that the program shows its icon without reading an image file (reading one maps Qt's image
// plugins into every start).
#include <QFile>
#include <QImage>
#include <QTextStream>
#include <cstdio>

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s out.cpp icon.png...\n", argv[0]);
    return 2;
  }
  QFile out(QString::fromLocal8Bit(argv[1]));
  if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
    std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[1]);
    return 1;
  }
  QTextStream text(&out);
  text << "// Made by icon_pixels from the rendered program icon.\n#include \"platform/qt/icon_pixels.h\"\n\n"
       << "namespace kl {\nnamespace {\n";
  QStringList entries;
  for (int i = 2; i < argc; ++i) {
    const QImage image = QImage(QString::fromLocal8Bit(argv[i])).convertToFormat(QImage::Format_ARGB32);
    if (image.isNull() || image.width() != image.height()) {
      std::fprintf(stderr, "%s: cannot read a square icon from %s\n", argv[0], argv[i]);
      return 1;
    }
    const QString name = QStringLiteral("kIcon%1").arg(image.width());
    text << "const unsigned kIcon" << image.width() << "[] = {";
    for (int y = 0; y < image.height(); ++y) {
      const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
      for (int x = 0; x < image.width(); ++x)
        text << ((x % 8) ? " " : "\n ") << "0x" << Qt::hex << line[x] << Qt::dec << ",";
    }
    text << "};\n";
    entries << QStringLiteral("{%1, %2}").arg(image.width()).arg(name);
  }
  text << "}  // namespace\n\nconst IconPixels kProgramIcon[] = {" << entries.join(QStringLiteral(", ")) << "};\n"
       << "const int kProgramIconSizes = " << entries.size() << ";\n\n}  // namespace kl\n";
  text.flush();
  return out.error() == QFile::NoError ? 0 : 1;
}
