// Renders our SVG artwork into the PNG files the programs embed.
// Usage: render_icons SVG SIZE OUT.png [SIZE OUT.png ...]
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <cstdio>

int main(int argc, char** argv) {
  // Comes before the count check because Qt removes the arguments it handles itself, such as
  // -platform, from argc and argv.
  QGuiApplication app(argc, argv);
  // The program name and the SVG make two, and each size and file adds two: one pair gives 4, two
  // give 6.
  if (argc < 4 || argc % 2 != 0) {
    std::fprintf(stderr, "usage: render_icons SVG SIZE OUT.png [SIZE OUT.png ...]\n");
    return 2;
  }
  QSvgRenderer renderer(QString::fromLocal8Bit(argv[1]));
  if (!renderer.isValid()) {
    std::fprintf(stderr, "render_icons: cannot read %s\n", argv[1]);
    return 1;
  }
  for (int i = 2; i + 1 < argc; i += 2) {
    const int size = std::atoi(argv[i]);
    QImage image(size, size, QImage::Format_ARGB32);
    // A new QImage holds uninitialised pixels, which would show wherever the artwork does not
    // paint.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter);
    painter.end();
    if (!image.save(QString::fromLocal8Bit(argv[i + 1]))) {
      std::fprintf(stderr, "render_icons: cannot write %s\n", argv[i + 1]);
      return 1;
    }
  }
  return 0;
}
