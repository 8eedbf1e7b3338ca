#pragma once

#include <QString>

// A frame source as the user writes it (the run's --screen, the main
// program's /S, the SCREEN statement, quillonemu-cli screen):
//   camera           the system's first camera
//   camera:N         the N-th camera of the list, counted from 1
//   camera:TEXT      the first camera whose name holds TEXT
//   http://… https://… rtsp://…   a stream (MJPEG over HTTP, RTSP)
//   anything else    a file: a still image when it ends in .png, .jpg,
//                    .jpeg, .bmp, .tif, .tiff, .webp or .pnm (or holds a
//                    picture whatever its name), otherwise a video file
struct SourceAddress {
    enum class Kind { Invalid, Camera, Stream, VideoFile, StillImage };

    Kind kind = Kind::Invalid;
    // The source as written.
    QString text;
    // Camera: the number counted from 1 (0 when chosen by name or the first).
    int cameraNumber = 0;
    // Camera: the text its name must hold (empty when chosen by number).
    QString cameraName;
    // Invalid: why, in the user's words.
    QString problem;

    bool isValid() const { return kind != Kind::Invalid; }
};

SourceAddress parseSourceAddress(const QString &text);

// `text` as it may be shown (messages, titles, logs, recordings): the
// password of a URL (scheme://user:password@host/…) as ***. Only the
// source's opening uses the text as written.
QString shownSource(const QString &text);
