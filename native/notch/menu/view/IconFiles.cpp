// mirel-icon-files SHAPE FOLDER NAME STAMP: a build step. Writes Mirel's
// icon, drawn with the template SHAPE, as FOLDER/hicolor/<n>x<n>/apps/NAME.png
// in each size of the icon theme, where the installation keeps it for
// scripts/install-launcher.sh, then touches STAMP. Each file carries a
// text chunk "Mirel" (the PNG's `tEXtMirel`), by which the scripts tell a
// file of Mirel's from a user's own of the same name.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include <QImage>
#include <QString>

#include "native/notch/menu/view/MirelIcon.h"

int main(int argc, char** argv)
{
    if (argc != 5) {
        std::fprintf(stderr, "usage: mirel-icon-files SHAPE FOLDER NAME STAMP\n");
        return 2;
    }
    const QImage shape(QString::fromLocal8Bit(argv[1]));
    if (shape.isNull()) {
        std::fprintf(stderr, "mirel-icon-files: could not read the icon's shape %s\n", argv[1]);
        return 1;
    }
    const std::filesystem::path folder = argv[2];
    const std::string name = argv[3];
    for (int size : mirel::notch::kIconThemeSizes) {
        const std::string side = std::to_string(size);
        const std::filesystem::path apps = folder / "hicolor" / (side + "x" + side) / "apps";
        std::error_code error;
        std::filesystem::create_directories(apps, error);
        QImage icon = mirel::notch::mirelIconImage(shape, size, 1);
        icon.setText(QStringLiteral("Mirel"), QString::fromStdString(name));
        const std::filesystem::path file = apps / (name + ".png");
        if (error || !icon.save(QString::fromStdString(file.string()), "PNG")) {
            std::fprintf(stderr, "mirel-icon-files: could not write %s\n", file.c_str());
            return 1;
        }
    }
    std::ofstream stamp(argv[4]);
    return stamp ? 0 : 1;
}
