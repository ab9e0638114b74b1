// Stitch pieces for the stitch tests: piece files in a temporary folder and a loader that answers
// their preview canvases without the scan engine.
#pragma once

#include "stitch/CStitchController.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <map>
#include <vector>

namespace stitchtest {

// A preview canvas of `width` x `height` pixels: the top-left quarter `corner`, the rest `fill`.
inline StitchPixels canvas(int width, int height, uint32_t fill, uint32_t corner)
{
    StitchPixels pixels(new uint32_t[static_cast<size_t>(width) * height]);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            pixels[static_cast<size_t>(y) * width + x] = (x < width / 2 && y < height / 2) ? corner : fill;
    return pixels;
}

struct LoadCall {
    int instance;
    QString path;
    int mode;
    int n;
};

// Piece files and the loader over them. A piece's preview covers its whole cell at 75 dpi unless
// it is given another size; a path without a piece loads nothing.
class Pieces {
public:
    struct Piece {
        int width = 0;
        int height = 0;
        int resolution = 75;
        uint32_t fill = 0xFF2040C0;     // blue
        uint32_t corner = 0xFFE02020;   // red: the piece's top-left quarter
    };

    // A piece file named `name` whose preview is `piece`.
    QString add(const QString& name, const Piece& piece)
    {
        const QString path = dir.filePath(name);
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write("piece");
        pieces[path] = piece;
        return path;
    }
    // A piece whose preview is the whole A3 cell (4960 x 7015 units) at 75 dpi.
    QString add(const QString& name, uint32_t fill = 0xFF2040C0) { return add(name, Piece{620, 877, 75, fill}); }

    CStitchController::PixelLoader loader()
    {
        return [this](int instance, const QString& path, ImageInfo& info, int mode, int n) -> StitchPixels {
            calls.push_back({instance, path, mode, n});
            auto it = pieces.find(path);
            if (it == pieces.end())
                return nullptr;
            const Piece& p = it->second;
            info = ImageInfo{24, 32, p.width, p.height, p.resolution, CM_ROTATION_NONE};
            return canvas(p.width, p.height, p.fill, p.corner);
        };
    }

    QTemporaryDir dir;
    std::map<QString, Piece> pieces;
    std::vector<LoadCall> calls;
};

}  // namespace stitchtest
