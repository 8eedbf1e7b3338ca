// Seeing the handset: the sources written as the user writes them, the
// matcher against the plain full search (on busy pictures and on a list of
// alike lines, with the waits that use it), and real frame sources: a video
// file, a still image that changes, an MJPEG stream over loopback HTTP that
// ends, sources that cannot be opened, and pictures and streams that lie
// (huge headers, cut pictures, stray parts, HTTP errors).

#include "handset/mjpegserver.h"
#include "macro/statement.h"
#include "screen/framesource.h"
#include "screen/cameras.h"
#include "screen/screenfiles.h"
#include "screen/matcher.h"
#include "screen/picturedecode.h"
#include "screen/picturewatch.h"
#include "screen/sourceaddress.h"
#include "screen/stillcut.h"
#include "support/handfedsource.h"
#include "support/hostilepictures.h"
#include "support/serveronthread.h"
#include "support/tempfiles.h"
#include "support/testshare.h"

#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QtTest>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

namespace {

// A busy picture with structure everywhere, as a screen shows.
cv::Mat texturedPicture(int width, int height, int seed)
{
    cv::Mat picture(height, width, CV_8UC3);
    cv::RNG rng(seed);
    rng.fill(picture, cv::RNG::UNIFORM, 0, 256);
    cv::GaussianBlur(picture, picture, cv::Size(0, 0), 2.0);
    for (int i = 0; i < 40; ++i) {
        cv::rectangle(picture, cv::Rect(rng.uniform(0, width), rng.uniform(0, height), rng.uniform(4, 60), rng.uniform(4, 30)),
                      cv::Scalar(rng.uniform(0, 256), rng.uniform(0, 256), rng.uniform(0, 256)), cv::FILLED);
    }
    return picture;
}

QByteArray jpegOf(const cv::Mat &picture)
{
    std::vector<uchar> bytes;
    cv::imencode(".jpg", picture, bytes);
    return QByteArray(reinterpret_cast<const char *>(bytes.data()), static_cast<qsizetype>(bytes.size()));
}

// An MJPEG server on a thread of its own, since opening a stream reads its
// first frames before it returns.
class ServerThread : public ServerOnThread<MjpegServer> {
public:
    ServerThread()
    {
        call([this] { server_->listen(QHostAddress::LocalHost, 0); });
    }
    QString url() { return QStringLiteral("http://127.0.0.1:%1/stream").arg(server_->port()); }
};

// A server that answers every request with the same bytes and keeps the
// connection open: HTTP errors, pages and streams with bad parts.
class ScriptedServer : public ServerOnThread<QTcpServer> {
public:
    explicit ScriptedServer(const QByteArray &answer)
    {
        call([this, answer] {
            server_->listen(QHostAddress::LocalHost, 0);
            QObject::connect(server_, &QTcpServer::newConnection, server_, [this, answer] {
                while (QTcpSocket *socket = server_->nextPendingConnection()) {
                    QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, answer] {
                        if (socket->property("answered").toBool() || !socket->peek(8192).contains("\r\n\r\n")) {
                            return;
                        }
                        socket->setProperty("answered", true);
                        request_ = socket->readAll();
                        socket->write(answer);
                    });
                }
            });
        });
    }
    quint16 port() { return server_->serverPort(); }
    QByteArray request()
    {
        QByteArray request;
        call([&] { request = request_; });
        return request;
    }

private:
    QByteArray request_;
};

QByteArray streamPart(const QByteArray &body, qsizetype length)
{
    return "--frame\r\nContent-Type: image/jpeg\r\nContent-Length: " + QByteArray::number(length) + "\r\n\r\n" + body +
           "\r\n";
}

// A handset's list of alike lines, 「受信BOX 10件」 to 「受信BOX 18件」 one
// under the other, on a `size` frame; each line's box (its ink and two
// pixels around) in `boxes`. Drawn in the system's font at `pixels` high;
// as shapes alike in the same way (a row of blocks the same on every line,
// then a figure drawn as seven segments) when `shapes` or when no font
// draws the text.
cv::Mat alikeLines(QSize size, int pixels, bool shapes, QList<QRect> *boxes)
{
    constexpr int kLines = 9;
    const int pitch = pixels + pixels / 3;
    QImage image(size, QImage::Format_RGB888);
    auto inkBox = [&](const QRect &area) {
        QRect box;
        for (int y = area.top(); y <= area.bottom(); ++y) {
            for (int x = area.left(); x <= area.right(); ++x) {
                if (qGray(image.pixel(x, y)) < 128)
                    box |= QRect(x, y, 1, 1);
            }
        }
        return box.isEmpty() ? box : box.adjusted(-2, -2, 2, 2).intersected(image.rect());
    };
    for (int attempt = shapes ? 1 : 0; attempt < 2; ++attempt) {
        image.fill(Qt::white);
        boxes->clear();
        QPainter painter(&image);
        painter.setPen(Qt::black);
        QFont font;
        font.setFamilies({QStringLiteral("IPAGothic"), QStringLiteral("Noto Sans CJK JP"), QStringLiteral("DejaVu Sans")});
        font.setPixelSize(pixels);
        painter.setFont(font);
        for (int i = 0; i < kLines; ++i) {
            const QRect area(6, 6 + i * pitch, size.width() - 12, pitch);
            if (attempt == 0) {
                painter.drawText(area, Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("受信BOX %1件").arg(10 + i));
            } else {
                const int unit = std::max(2, pixels / 8);
                // The same blocks on every line...
                for (int b = 0; b < 7; ++b)
                    painter.fillRect(area.x() + b * 5 * unit, area.y() + unit * (1 + b % 3), 3 * unit, 5 * unit - unit * (b % 3),
                                     Qt::black);
                // ...then the line's own figure (0 to 8) in seven segments.
                static const char *const kSegments[] = {"abcdef", "bc", "abdeg", "abcdg", "bcfg", "acdfg", "acdefg", "abc", "abcdefg"};
                const QPoint at(area.x() + 36 * unit, area.y() + unit);
                const QRect segments[] = {{at.x() + unit, at.y(), 3 * unit, unit},          {at.x() + 4 * unit, at.y() + unit, unit, 3 * unit},
                                          {at.x() + 4 * unit, at.y() + 5 * unit, unit, 3 * unit}, {at.x() + unit, at.y() + 8 * unit, 3 * unit, unit},
                                          {at.x(), at.y() + 5 * unit, unit, 3 * unit},       {at.x(), at.y() + unit, unit, 3 * unit},
                                          {at.x() + unit, at.y() + 4 * unit, 3 * unit, unit}};
                for (const char *c = kSegments[i]; *c; ++c)
                    painter.fillRect(segments[*c - 'a'], Qt::black);
            }
        }
        painter.end();
        bool drawn = true;
        for (int i = 0; i < kLines; ++i) {
            const QRect box = inkBox(QRect(0, 6 + i * pitch, size.width(), pitch).intersected(image.rect()));
            drawn = drawn && box.width() > 3 * pixels;
            boxes->append(box);
        }
        if (drawn)
            break;
    }
    return cv::Mat(image.height(), image.width(), CV_8UC3, image.bits(), image.bytesPerLine()).clone();
}

double meanOf(const cv::Mat &image)
{
    return cv::mean(image)[0];
}

} // namespace

class TestScreen : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void sourcesAsWritten_data();
    void sourcesAsWritten();
    void matcherFindsWhatTheFullSearchFinds_data();
    void matcherFindsWhatTheFullSearchFinds();
    void matcherTellsAlikeLinesApart_data();
    void matcherTellsAlikeLinesApart();
    void matcherRefusesANearMiss_data();
    void matcherRefusesANearMiss();
    void unchangedFramesAreNotSearchedAgain();
    void templateIsCutFromTheStillFrames();
    void closestIsWhereThePartsWereCompared();
    void videoFilePlaysOnceAndKeepsItsLastFrame();
    void stillImageIsReadAgainWhenItChanges();
    void streamOverHttpEndsNamingTheSource();
    void undecodableStreamFramesAreSkippedAndCounted();
    void sourcesThatCannotBeOpened_data();
    void sourcesThatCannotBeOpened();
    void passwordsAreShownAsStars_data();
    void passwordsAreShownAsStars();
    void hostilePicturesAreRefusedBeforeDecoding_data();
    void hostilePicturesAreRefusedBeforeDecoding();
    void picturesInAnyFormatAreStills_data();
    void picturesInAnyFormatAreStills();
    void badStreamPartsAreSkippedAndCounted_data();
    void badStreamPartsAreSkippedAndCounted();
    void httpAnswersThatAreNoStreamAreNamed_data();
    void httpAnswersThatAreNoStreamAreNamed();
    void streamThatEndsIsOpenedAgain();
    void stalledStreamEndsAfterOneReopening();
    void withoutACameraTheSourceSaysSo_data();
    void withoutACameraTheSourceSaysSo();
};

void TestScreen::sourcesAsWritten_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("cameraNumber");
    QTest::addColumn<QString>("cameraName");
    using K = SourceAddress::Kind;
    QTest::newRow("first camera") << "camera" << int(K::Camera) << 0 << "";
    QTest::newRow("upper case") << "CAMERA" << int(K::Camera) << 0 << "";
    QTest::newRow("number") << "camera:2" << int(K::Camera) << 2 << "";
    QTest::newRow("number 0") << "camera:0" << int(K::Invalid) << 0 << "";
    QTest::newRow("huge number") << "camera:99999999999" << int(K::Invalid) << 0 << "";
    QTest::newRow("name") << "camera:C920" << int(K::Camera) << 0 << "C920";
    QTest::newRow("name with digits") << "camera:2b" << int(K::Camera) << 0 << "2b";
    QTest::newRow("nothing after colon") << "camera:" << int(K::Invalid) << 0 << "";
    QTest::newRow("http") << "http://127.0.0.1:8080/video" << int(K::Stream) << 0 << "";
    QTest::newRow("https upper") << "HTTPS://cam.example/x" << int(K::Stream) << 0 << "";
    QTest::newRow("rtsp") << "rtsp://10.0.0.2/live" << int(K::Stream) << 0 << "";
    QTest::newRow("no host") << "http://" << int(K::Invalid) << 0 << "";
    QTest::newRow("no host, path") << "rtsp:///x" << int(K::Invalid) << 0 << "";
    QTest::newRow("png") << "screen.png" << int(K::StillImage) << 0 << "";
    QTest::newRow("JPG") << "/tmp/a.JPG" << int(K::StillImage) << 0 << "";
    QTest::newRow("jpeg") << "a.jpeg" << int(K::StillImage) << 0 << "";
    QTest::newRow("bmp") << "a.bmp" << int(K::StillImage) << 0 << "";
    QTest::newRow("video") << "clip.avi" << int(K::VideoFile) << 0 << "";
    QTest::newRow("no extension") << "clip" << int(K::VideoFile) << 0 << "";
    QTest::newRow("camera file") << "camera.mp4" << int(K::VideoFile) << 0 << "";
    QTest::newRow("empty") << "" << int(K::Invalid) << 0 << "";
    QTest::newRow("spaces") << "  " << int(K::Invalid) << 0 << "";
}

void TestScreen::sourcesAsWritten()
{
    QFETCH(QString, text);
    QFETCH(int, kind);
    QFETCH(int, cameraNumber);
    QFETCH(QString, cameraName);
    const SourceAddress address = parseSourceAddress(text);
    QCOMPARE(int(address.kind), kind);
    QCOMPARE(address.cameraNumber, cameraNumber);
    QCOMPARE(address.cameraName, cameraName);
    QCOMPARE(address.problem.isEmpty(), address.isValid());
}

void TestScreen::matcherFindsWhatTheFullSearchFinds_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("templateWidth");
    QTest::addColumn<int>("templateHeight");
    QTest::addColumn<int>("x");
    QTest::addColumn<int>("y");
    QTest::newRow("VGA, middle") << 640 << 480 << 120 << 40 << 301 << 207;
    QTest::newRow("720p, middle") << 1280 << 720 << 120 << 40 << 613 << 355;
    QTest::newRow("720p, top left") << 1280 << 720 << 120 << 40 << 0 << 0;
    QTest::newRow("720p, bottom right") << 1280 << 720 << 120 << 40 << 1160 << 680;
    QTest::newRow("720p, odd place, small") << 1280 << 720 << 37 << 19 << 777 << 501;
    QTest::newRow("QVGA, small template") << 320 << 240 << 24 << 16 << 100 << 50;
    QTest::newRow("template as large as the frame") << 160 << 120 << 160 << 120 << 0 << 0;
}

void TestScreen::matcherFindsWhatTheFullSearchFinds()
{
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(int, templateWidth);
    QFETCH(int, templateHeight);
    QFETCH(int, x);
    QFETCH(int, y);
    const cv::Mat frame = texturedPicture(width, height, width + x);
    const cv::Mat picture = frame(cv::Rect(x, y, templateWidth, templateHeight)).clone();
    const TemplateMatcher matcher(picture);
    QVERIFY(matcher.fitsIn(frame));

    // In the frame itself, and in a noisy, slightly blurred one as a camera
    // gives it: the same place as the full search.
    cv::Mat noisy = frame.clone();
    cv::GaussianBlur(noisy, noisy, cv::Size(3, 3), 0.8);
    cv::Mat noise(frame.size(), CV_16SC3);
    cv::randn(noise, 0, 6);
    noisy.convertTo(noisy, CV_16SC3);
    noisy += noise;
    noisy.convertTo(noisy, CV_8UC3);
    for (const cv::Mat &seen : {frame, noisy}) {
        const MatchResult full = matcher.matchFull(seen);
        const MatchResult found = matcher.match(seen);
        QCOMPARE(found.place, QPoint(x, y));
        QCOMPARE(full.place, QPoint(x, y));
        QVERIFY2(std::abs(found.similarity - full.similarity) < 1e-4,
                 qPrintable(QStringLiteral("%1 / %2").arg(found.similarity).arg(full.similarity)));
    }
    QVERIFY(matcher.match(frame).similarity > 0.999);
}

void TestScreen::matcherTellsAlikeLinesApart_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("pixels");
    QTest::addColumn<bool>("shapes");
    QTest::newRow("QVGA, 14 px") << QSize(320, 240) << 14 << false;
    QTest::newRow("QVGA, 20 px") << QSize(320, 240) << 20 << false;
    QTest::newRow("VGA, 22 px") << QSize(640, 480) << 22 << false;
    QTest::newRow("VGA, 28 px") << QSize(640, 480) << 28 << false;
    QTest::newRow("720p, 40 px") << QSize(1280, 720) << 40 << false;
    QTest::newRow("VGA, shapes") << QSize(640, 480) << 32 << true;
}

void TestScreen::matcherTellsAlikeLinesApart()
{
    // Every line's template found on its own line, as the full search
    // finds it, though the reduced picture shows the lines nearly alike.
    QFETCH(QSize, size);
    QFETCH(int, pixels);
    QFETCH(bool, shapes);
    QList<QRect> boxes;
    const cv::Mat frame = alikeLines(size, pixels, shapes, &boxes);
    QList<std::shared_ptr<const TemplateMatcher>> matchers;
    QStringList wrong;
    for (const QRect &box : boxes) {
        auto matcher = std::make_shared<const TemplateMatcher>(frame(cv::Rect(box.x(), box.y(), box.width(), box.height())));
        const MatchResult found = matcher->match(frame);
        const MatchResult full = matcher->matchFull(frame);
        QCOMPARE(full.place, box.topLeft());
        if (found.place != box.topLeft() || std::abs(found.similarity - full.similarity) > 1e-4)
            wrong.append(QStringLiteral("line %1 at (%2, %3) %4").arg(matchers.size() + 1).arg(found.place.x()).arg(found.place.y())
                             .arg(found.similarity, 0, 'f', 3));
        matchers.append(matcher);
    }
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(QStringLiteral("; "))));

    // The waits on the list as a still picture: each line appears at once,
    // in its place; none goes while the list stays.
    TempFiles files;
    const QString path = files.path(QStringLiteral("list.png"));
    QVERIFY(cv::imwrite(path.toStdString(), frame));
    std::unique_ptr<FrameSource> source = makeFrameSource(parseSourceAddress(path));
    QVERIFY2(source->start(), qPrintable(source->errorText()));
    std::vector<std::unique_ptr<PictureWatch>> appear, gone;
    for (const auto &matcher : matchers) {
        appear.push_back(std::make_unique<PictureWatch>(*source, matcher, 0.99, PictureWatch::Goal::Appear));
        gone.push_back(std::make_unique<PictureWatch>(*source, matcher, 0.99, PictureWatch::Goal::Gone));
    }
    for (qsizetype i = 0; i < boxes.size(); ++i) {
        QTRY_VERIFY_WITH_TIMEOUT(appear[i]->progress().done, 10'000);
        QCOMPARE(appear[i]->progress().best.place, boxes[i].topLeft());
    }
    for (qsizetype i = 0; i < boxes.size(); ++i) {
        QTRY_VERIFY_WITH_TIMEOUT(gone[i]->progress().framesMatched >= 4, 10'000);
        QVERIFY2(!gone[i]->progress().done, qPrintable(QStringLiteral("line %1 went").arg(i + 1)));
    }
}

// A QVGA screen showing `text` in the system's font at `pixels`; `box`: the
// text's ink and two pixels around, `changed`: the columns of its third
// character.
cv::Mat wordScreen(const QString &text, QRect *box, QPair<int, int> *changed, int pixels = 22,
                   const QString &family = QStringLiteral("IPAGothic"))
{
    QImage image(320, 240, QImage::Format_RGB888);
    image.fill(QColor(250, 250, 246));
    QPainter painter(&image);
    QFont font;
    font.setFamilies({family, QStringLiteral("Noto Sans CJK JP")});
    font.setPixelSize(pixels);
    painter.setFont(font);
    painter.setPen(QColor(20, 20, 30));
    const QPoint origin(90, 120);
    painter.drawText(origin, text);
    const QFontMetrics metrics(font);
    *changed = {origin.x() + metrics.horizontalAdvance(text.left(2)), origin.x() + metrics.horizontalAdvance(text.left(3))};
    *box = metrics.tightBoundingRect(text).translated(origin).adjusted(-2, -2, 2, 2);
    painter.end();
    return cv::Mat(image.height(), image.width(), CV_8UC3, image.bits(), size_t(image.bytesPerLine())).clone();
}

// `picture` as a camera gives it: blurred, noisy (sigma 6, drawn from
// `seed`), `brighter` by as many gray levels, through JPEG.
cv::Mat throughACamera(const cv::Mat &picture, double blur, int seed, int brighter = 0)
{
    cv::Mat frame;
    cv::GaussianBlur(picture, frame, cv::Size(0, 0), blur);
    cv::Mat noise(frame.size(), CV_16SC3);
    cv::RNG(uint64(seed)).fill(noise, cv::RNG::NORMAL, brighter, 6);
    frame.convertTo(frame, CV_16SC3);
    frame += noise;
    frame.convertTo(frame, CV_8UC3);
    std::vector<uchar> jpeg;
    cv::imencode(".jpg", frame, jpeg, {cv::IMWRITE_JPEG_QUALITY, 75});
    return cv::imdecode(jpeg, cv::IMREAD_COLOR);
}

void TestScreen::matcherRefusesANearMiss_data()
{
    QTest::addColumn<QString>("shown");
    QTest::addColumn<double>("scale");
    QTest::addColumn<double>("angle");
    QTest::addColumn<bool>("found");
    QTest::addColumn<int>("pixels");
    QTest::addColumn<double>("blur");
    QTest::addColumn<QString>("wanted");
    QTest::addColumn<QString>("family");
    QTest::addColumn<bool>("fromCamera");
    QTest::newRow("the word, through a camera") << "残り3件" << 1.0 << 0.0 << true << 22 << 1.0 << "残り3件" << "IPAGothic" << false;
    QTest::newRow("the word, camera 10 % nearer") << "残り3件" << 1.1 << 0.0 << true << 22 << 1.0 << "残り3件" << "IPAGothic" << false;
    QTest::newRow("the word, camera 10 % farther") << "残り3件" << 0.9 << 0.0 << true << 22 << 1.0 << "残り3件" << "IPAGothic" << false;
    QTest::newRow("the word, camera turned 3°") << "残り3件" << 1.0 << 3.0 << true << 22 << 1.0 << "残り3件" << "IPAGothic" << false;
    QTest::newRow("one character changed") << "残り9件" << 1.0 << 0.0 << false << 22 << 1.0 << "残り3件" << "IPAGothic" << false;
    QTest::newRow("one character changed, camera moved") << "残り9件" << 1.05 << -2.0 << false << 22 << 1.0 << "残り3件" << "IPAGothic" << false;
    // Small glyphs through a blurred lens: the ink of 「3」 and 「9」 is
    // alike, their strokes are not.
    QTest::newRow("the word at 14 px, blurred") << "残り3件" << 1.0 << 0.0 << true << 14 << 0.8 << "残り3件" << "IPAGothic" << false;
    QTest::newRow("one character changed at 14 px, blurred") << "残り9件" << 1.0 << 0.0 << false << 14 << 0.8 << "残り3件" << "IPAGothic" << false;
    QTest::newRow("one character changed at 14 px, blurred, tilted") << "残り9件" << 1.0 << 1.0 << false << 14 << 0.8 << "残り3件" << "IPAGothic" << false;
    // The camera moved: each part of the changed character, on its own,
    // found a place a pixel or two off where it fitted; held where the
    // word's other parts place it, it does not.
    QTest::newRow("one character changed at 14 px, blurred, camera nearer and turned") << "残り9件" << 1.05 << -2.0 << false << 14 << 0.8 << "残り3件" << "IPAGothic" << false;
    QTest::newRow("the word at 16 px, camera farther and turned") << "残り3件" << 0.92 << -2.5 << true << 16 << 1.0 << "残り3件" << "IPAGothic" << false;
    QTest::newRow("one character changed at 16 px, camera farther and turned") << "残り8件" << 0.92 << -2.5 << false << 16 << 1.0 << "残り3件" << "IPAGothic" << false;
    // Half-width digits in a font whose 0 and 8 differ but at their waist,
    // the template cut from a camera frame and the camera moved since: a
    // part half a glyph wide held a whole digit, and 「12:38」 passed for
    // 「12:30」 (0.876).
    QTest::newRow("the time at 14 px, cut from a camera, camera farther and turned")
        << "12:30" << 0.95 << 1.5 << true << 14 << 0.8 << "12:30" << "VL Gothic" << true;
    QTest::newRow("a digit of the time changed at 14 px, cut from a camera, camera farther and turned")
        << "12:38" << 0.95 << 1.5 << false << 14 << 0.8 << "12:30" << "VL Gothic" << true;
}

void TestScreen::matcherRefusesANearMiss()
{
    // The template (「残り3件」 mostly) from the display's own pixels; the
    // screen as a camera gives it: moved, blurred, noisy, through JPEG.
    QFETCH(QString, shown);
    QFETCH(double, scale);
    QFETCH(double, angle);
    QFETCH(bool, found);
    QFETCH(int, pixels);
    QFETCH(double, blur);
    QFETCH(QString, wanted);
    QFETCH(QString, family);
    QFETCH(bool, fromCamera);
    QRect box, shownBox;
    QPair<int, int> changed;
    cv::Mat word = wordScreen(wanted, &box, &changed, pixels, family);
    if (fromCamera) // as the screen window cuts it
        word = throughACamera(word, 1.0, 3);
    const TemplateMatcher matcher(word(cv::Rect(box.x(), box.y(), box.width(), box.height())));
    cv::Mat frame = wordScreen(shown, &shownBox, &changed, pixels, family);
    const QPointF centre = QRectF(box).center();
    cv::warpAffine(frame, frame, cv::getRotationMatrix2D(cv::Point2f(float(centre.x()), float(centre.y())), angle, scale),
                   frame.size(), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
    frame = throughACamera(frame, blur, 7);

    constexpr double kLevel = Statement::kDefaultLevel;
    const MatchResult r = matcher.match(frame, kLevel);
    const QString seen = QStringLiteral("%1 at (%2, %3) ×%4 %5°, weakest part %6,%7 %8×%9")
                             .arg(r.similarity, 0, 'f', 3).arg(r.place.x()).arg(r.place.y()).arg(r.scale).arg(r.angle)
                             .arg(r.weakestPart.x()).arg(r.weakestPart.y()).arg(r.weakestPart.width()).arg(r.weakestPart.height());
    QVERIFY2((r.similarity >= kLevel) == found, qPrintable(seen));
    QVERIFY2(QLineF(QRectF(r.place, r.size).center(), centre).length() <= 3, qPrintable(seen));
    QVERIFY2(QRect(r.place, r.size).contains(r.weakestPart.center()), qPrintable(seen));
    // The part that did not match holds the changed character.
    if (!found && scale == 1.0)
        QVERIFY2(r.weakestPart.center().x() >= changed.first - 2 && r.weakestPart.center().x() <= changed.second + 2,
                 qPrintable(seen + QStringLiteral(", changed %1..%2").arg(changed.first).arg(changed.second)));
}

void TestScreen::closestIsWhereThePartsWereCompared()
{
    // Typed a character at a time, the screen shows 「残」 before the near
    // miss 「残る3件」: the first is alike as a whole only (about 0.49, its
    // parts not compared), the near miss's 「る」 scores far lower than that
    // as a part. The closest place, named in the time-out and drawn in the
    // evidence, is the near miss with the part that did not match (it was
    // 「残」, with no part to show).
    QRect box, ignored;
    QPair<int, int> changed;
    const cv::Mat word = wordScreen(QStringLiteral("残り3件"), &box, &changed, 18);
    auto matcher = std::make_shared<const TemplateMatcher>(word(cv::Rect(box.x(), box.y(), box.width(), box.height())));
    HandFedSource source;
    PictureWatch watch(source, matcher, 0.87, PictureWatch::Goal::Appear);
    double atMs = 0;
    for (const QString &shown : {QStringLiteral("残"), QStringLiteral("残る3件")}) {
        const qint64 before = watch.progress().framesMatched;
        source.show(throughACamera(wordScreen(shown, &ignored, &changed, 18), 0.8, 7), atMs += 66);
        QTRY_VERIFY(watch.progress().framesMatched > before);
    }
    const MatchResult best = watch.progress().best;
    const QString seen = QStringLiteral("%1, part %2,%3 %4×%5").arg(best.similarity, 0, 'f', 3).arg(best.weakestPart.x())
                             .arg(best.weakestPart.y()).arg(best.weakestPart.width()).arg(best.weakestPart.height());
    QVERIFY2(!best.weakestPart.isEmpty(), qPrintable(seen));
    // Its part correlates negatively: it is reported as 0, not as below
    // it (-1 says that no frame was compared, and the time-out said so).
    QVERIFY2(best.similarity >= 0 && best.similarity < 0.87, qPrintable(seen));
    // 「る」, the second of four characters.
    QVERIFY2(best.weakestPart.center().x() < box.center().x() && box.contains(best.weakestPart.center()), qPrintable(seen));
}

void TestScreen::unchangedFramesAreNotSearchedAgain()
{
    // Camera frames of a screen that stays as it was (each its own noise
    // and brightness) are searched once, and again after a second; a near
    // miss, the picture itself and, watching it go, the screen without it
    // are searched in the very frame that brings them (gone in that one
    // frame: it changed where the picture was).
    QRect box, ignored;
    QPair<int, int> changed;
    const cv::Mat word = wordScreen(QStringLiteral("残り3件"), &box, &changed);
    auto matcher = std::make_shared<const TemplateMatcher>(word(cv::Rect(box.x(), box.y(), box.width(), box.height())));
    const cv::Mat other = wordScreen(QStringLiteral("受信BOX"), &ignored, &changed);
    const cv::Mat nearMiss = wordScreen(QStringLiteral("残り9件"), &ignored, &changed);
    HandFedSource source;
    qint64 number = 0;
    double atMs = 0;
    // Shows `screen` `laterMs` after the frame before; whether `watch` has
    // looked at it (its `looked`-th frame) in time.
    auto feed = [&](const cv::Mat &screen, double laterMs = 66) {
        ++number;
        atMs += laterMs;
        source.show(throughACamera(screen, 0.8, int(number * 7919), int(number % 5) * 3 - 6), atMs);
    };
    auto show = [&](PictureWatch &watch, qint64 looked, const cv::Mat &screen, double laterMs = 66) {
        feed(screen, laterMs);
        return QTest::qWaitFor([&] { return watch.progress().framesMatched >= looked; }, 10'000);
    };
    {
        PictureWatch appear(source, matcher, 0.87, PictureWatch::Goal::Appear);
        for (int i = 1; i <= 5; ++i)
            QVERIFY(show(appear, i, other));
        QCOMPARE(appear.progress().framesSearched, qint64(1));
        QVERIFY(show(appear, 6, other, 1100));
        QCOMPARE(appear.progress().framesSearched, qint64(2));
        QVERIFY(show(appear, 7, nearMiss));
        QCOMPARE(appear.progress().framesSearched, qint64(3));
        QVERIFY(show(appear, 8, nearMiss));
        QVERIFY(!appear.progress().done);
        QVERIFY(show(appear, 9, word));
        QVERIFY(appear.progress().done);
        QCOMPARE(appear.progress().doneFrame, number);
    }
    // Watching it go, the frame newest at the start (the picture) and the
    // one before it (the near miss) are looked at too.
    {
        PictureWatch gone(source, matcher, 0.87, PictureWatch::Goal::Gone);
        QTRY_COMPARE(gone.progress().framesMatched, qint64(2));
        for (int i = 3; i <= 5; ++i)
            QVERIFY(show(gone, i, word));
        QCOMPARE(gone.progress().framesSearched, qint64(2));
        QVERIFY(show(gone, 6, other));
        QVERIFY(gone.progress().done);
        QCOMPARE(gone.progress().doneFrame, number);
    }
    // Gone just before the watch began, as after the key that took it
    // away: the newest frame ends it, the one before having shown it.
    {
        PictureWatch gone(source, matcher, 0.87, PictureWatch::Goal::Gone);
        QTRY_VERIFY(gone.progress().done);
        QCOMPARE(gone.progress().framesSearched, qint64(2));
        QCOMPARE(gone.progress().doneFrame, number);
    }
    // Gone long before: the two frames without it end it at once.
    feed(other);
    PictureWatch gone(source, matcher, 0.87, PictureWatch::Goal::Gone);
    QTRY_VERIFY(gone.progress().done);
    QCOMPARE(gone.progress().doneFrame, number);
}

void TestScreen::templateIsCutFromTheStillFrames()
{
    // Camera frames of a screen that stays as it was (newest first): a part
    // is cut from all of them (how far that takes the noise out, the window
    // and the command-line tests measure). Where the newest three show a
    // near miss, the part is the mean of those three alone, never a blend
    // of the two words; a change elsewhere in the frame does not stop the
    // mean.
    QRect box, ignored;
    QPair<int, int> changed;
    const cv::Mat word = wordScreen(QStringLiteral("残り3件"), &box, &changed);
    const cv::Mat nearMiss = wordScreen(QStringLiteral("残り9件"), &ignored, &changed);
    const cv::Rect area(box.x(), box.y(), box.width(), box.height());
    std::vector<cv::Mat> frames;
    for (int i = 0; i < 8; ++i)
        frames.push_back(throughACamera(word, 0.8, 100 + i));
    int averaged = 0;
    QCOMPARE(stillCut(frames, area, &averaged).size(), area.size());
    QCOMPARE(averaged, 8);

    cv::rectangle(frames[5], cv::Rect(0, 0, 40, 40), cv::Scalar(0, 0, 255), cv::FILLED);
    for (int i = 0; i < 3; ++i)
        frames[size_t(i)] = throughACamera(nearMiss, 0.8, 200 + i);
    const cv::Mat changedCut = stillCut(frames, area, &averaged);
    QCOMPARE(averaged, 3);
    QCOMPARE(cv::norm(changedCut, stillCut({frames[0], frames[1], frames[2]}, area), cv::NORM_INF), 0.0);
    frames.erase(frames.begin(), frames.begin() + 3);
    stillCut(frames, area, &averaged);
    QCOMPARE(averaged, 5);
}

void TestScreen::videoFilePlaysOnceAndKeepsItsLastFrame()
{
    TempFiles files;
    const QString path = files.path(QStringLiteral("clip.avi"));
    {
        cv::VideoWriter writer(path.toStdString(), cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 25, cv::Size(160, 120));
        QVERIFY(writer.isOpened());
        // Each frame a little brighter than the one before.
        for (int i = 0; i < 20; ++i)
            writer.write(cv::Mat(120, 160, CV_8UC3, cv::Scalar::all(20 + 10 * i)));
    }
    std::unique_ptr<FrameSource> source = makeFrameSource(parseSourceAddress(path));
    QVERIFY2(source->start(), qPrintable(source->errorText()));
    QTRY_COMPARE_WITH_TIMEOUT(source->status().framesSeen, qint64(20), 10000);
    const Frame last = source->newest();
    QCOMPARE(last.number, qint64(20));
    QVERIFY(std::abs(meanOf(last.image) - 210) < 4);
    // Its end is no failure: the last frame stays and is shown on, so that
    // a wait after the end looks at it.
    const Frame after = source->waitNewer(20, 2000);
    QVERIFY(!after.isEmpty());
    QVERIFY(std::abs(meanOf(after.image) - 210) < 4);
    QVERIFY(!source->status().ended);
}

void TestScreen::stillImageIsReadAgainWhenItChanges()
{
    TempFiles files;
    const QString path = files.path(QStringLiteral("screen.png"));
    QVERIFY(cv::imwrite(path.toStdString(), cv::Mat(60, 80, CV_8UC3, cv::Scalar::all(50))));
    std::unique_ptr<FrameSource> source = makeFrameSource(parseSourceAddress(path));
    QVERIFY2(source->start(), qPrintable(source->errorText()));
    // Frames keep coming while the picture stays.
    const Frame first = source->waitNewer(0, 5000);
    QVERIFY(!first.isEmpty());
    QVERIFY(!source->waitNewer(first.number, 5000).isEmpty());
    QCOMPARE(meanOf(first.image), 50.0);

    QString error;
    QVERIFY(saveFramePng(cv::Mat(60, 80, CV_8UC3, cv::Scalar::all(200)), path, &error));
    QTRY_COMPARE_WITH_TIMEOUT(meanOf(source->newest().image), 200.0, 5000);

    // Changes that are no whole picture (none at all, a JPEG half written,
    // a header claiming a huge size): each counted, the picture before it
    // stays.
    const QByteArray jpeg = encodedPicture(texturedPicture(80, 60, 4), ".jpg");
    const QList<QByteArray> bad{"not a picture at all", cutInHalf(jpeg), claimingSize(jpeg, 60000, 60000)};
    for (qsizetype i = 0; i < bad.size(); ++i) {
        files.writeBytes(QStringLiteral("screen.png"), bad[i]);
        QTRY_COMPARE_WITH_TIMEOUT(source->status().framesUndecodable, qint64(i + 1), 5000);
        const Frame after = source->waitNewer(source->newest().number, 5000);
        QCOMPARE(meanOf(after.image), 200.0);
    }
}

void TestScreen::streamOverHttpEndsNamingTheSource()
{
    ServerThread server;
    const QByteArray dark = jpegOf(cv::Mat(120, 160, CV_8UC3, cv::Scalar::all(30)));
    const QByteArray bright = jpegOf(cv::Mat(120, 160, CV_8UC3, cv::Scalar::all(220)));
    server.call([&] { server.server_->setPicture(dark); });
    std::unique_ptr<FrameSource> source = makeFrameSource(parseSourceAddress(server.url()));
    QVERIFY2(source->start(), qPrintable(source->errorText()));
    QTRY_VERIFY_WITH_TIMEOUT(source->status().framesSeen >= 3, 5000);
    QVERIFY(std::abs(meanOf(source->newest().image) - 30) < 3);
    server.call([&] { server.server_->setPicture(bright); });
    QTRY_VERIFY_WITH_TIMEOUT(std::abs(meanOf(source->newest().image) - 220) < 3, 5000);
    QVERIFY(!source->status().ended);

    // The server goes away: the source says so within the read time-out.
    const QString url = server.url();
    server.call([&] { server.server_->closeAll(); });
    QTRY_VERIFY_WITH_TIMEOUT(source->status().ended, 4000);
    QVERIFY(!source->status().endReason.isEmpty());
    QVERIFY(source->status().lastFrameTime.isValid());
    QCOMPARE(source->name(), url);
}

void TestScreen::undecodableStreamFramesAreSkippedAndCounted()
{
    ServerThread server;
    const QByteArray good = jpegOf(cv::Mat(120, 160, CV_8UC3, cv::Scalar::all(90)));
    server.call([&] { server.server_->setPicture(good); });
    std::unique_ptr<FrameSource> source = makeFrameSource(parseSourceAddress(server.url()));
    QVERIFY2(source->start(), qPrintable(source->errorText()));
    QTRY_VERIFY_WITH_TIMEOUT(source->status().framesSeen >= 2, 5000);
    // The same picture sent again is not decoded again.
    const Frame first = source->newest();
    QTRY_VERIFY_WITH_TIMEOUT(source->newest().number > first.number, 5000);
    QVERIFY(source->newest().image.data == first.image.data);
    // JPEG parts whose header is damaged: no picture in them.
    QByteArray damaged = good;
    for (qsizetype i = 2; i < 200; ++i)
        damaged[i] = char(i * 37);
    server.call([&] { server.server_->setPicture(damaged); });
    QTRY_VERIFY_WITH_TIMEOUT(source->status().framesUndecodable >= 3, 5000);
    server.call([&] { server.server_->setPicture(good); });
    const qint64 seen = source->status().framesSeen;
    QTRY_VERIFY_WITH_TIMEOUT(source->status().framesSeen > seen + 2, 5000);
    QVERIFY(std::abs(meanOf(source->newest().image) - 90) < 3);
    QVERIFY(!source->status().ended);
}

void TestScreen::sourcesThatCannotBeOpened_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<QString>("reason");
    QTest::newRow("missing video") << "missing.avi" << QByteArray() << "ファイルがありません";
    QTest::newRow("missing image") << "missing.png" << QByteArray() << "ファイルがありません";
    QTest::newRow("text as video") << "notes.avi" << QByteArray("just some words\n") << "動画として読めません";
    QTest::newRow("text as image") << "notes.png" << QByteArray("just some words\n") << "画像として読めません";
    QTest::newRow("nobody listening") << "http://127.0.0.1:1/video" << QByteArray() << "refused";
}

void TestScreen::sourcesThatCannotBeOpened()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, contents);
    QFETCH(QString, reason);
    TempFiles files;
    const QString text = name.startsWith(QLatin1String("http")) ? name
                         : contents.isEmpty()                 ? files.path(name)
                                                              : files.writeBytes(name, contents);
    std::unique_ptr<FrameSource> source = makeFrameSource(parseSourceAddress(text));
    QVERIFY(!source->start());
    QVERIFY2(source->errorText().contains(text), qPrintable(source->errorText()));
    QVERIFY2(source->errorText().contains(reason, Qt::CaseInsensitive), qPrintable(source->errorText()));
}

void TestScreen::passwordsAreShownAsStars_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");
    QTest::newRow("no user") << "http://127.0.0.1:8080/video" << "http://127.0.0.1:8080/video";
    QTest::newRow("user only") << "http://admin@cam/video" << "http://admin@cam/video";
    QTest::newRow("password") << "http://admin:s3cret@cam:81/video?x=1" << "http://admin:***@cam:81/video?x=1";
    QTest::newRow("password with @") << "rtsp://u:p@ss@10.0.0.2/live" << "rtsp://u:***@10.0.0.2/live";
    QTest::newRow("no path") << "http://u:pw@cam" << "http://u:***@cam";
    QTest::newRow("@ in the query") << "http://cam/v?to=a:b@c" << "http://cam/v?to=a:b@c";
    QTest::newRow("file") << "/tmp/a:b@c.png" << "/tmp/a:b@c.png";
}

void TestScreen::passwordsAreShownAsStars()
{
    QFETCH(QString, text);
    QFETCH(QString, shown);
    QCOMPARE(shownSource(text), shown);
}

void TestScreen::hostilePicturesAreRefusedBeforeDecoding_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("problem");
    const cv::Mat picture = texturedPicture(64, 48, 3);
    const QByteArray jpeg = encodedPicture(picture, ".jpg");
    const QByteArray png = encodedPicture(picture, ".png");
    const QByteArray bmp = encodedPicture(picture, ".bmp");
    // The image library throws for these (more than 2^30 pixels).
    QTest::newRow("jpeg claiming 60000x60000") << claimingSize(jpeg, 60000, 60000) << "60000×60000";
    QTest::newRow("png claiming 60000x60000") << claimingSize(png, 60000, 60000) << "60000×60000";
    QTest::newRow("bmp claiming 60000x60000") << claimingSize(bmp, 60000, 60000) << "60000×60000";
    // These it would decode, at gigabytes each.
    QTest::newRow("jpeg claiming 30000x30000") << claimingSize(jpeg, 30000, 30000) << "30000×30000";
    QTest::newRow("png claiming 8193x100") << claimingSize(png, 8193, 100) << "8193×100";
    // The image library gives these back grey where data is missing.
    QTest::newRow("jpeg cut in half") << cutInHalf(jpeg) << "途中で切れているか";
    QTest::newRow("jpeg without its end") << jpeg.left(jpeg.size() - 2) << "途中で切れているか";
    QTest::newRow("png cut in half") << cutInHalf(png) << "途中で切れているか";
    QTest::newRow("no picture") << QByteArray("<html>no</html>") << "画像として読めません";
    // Stray bytes between two markers (some cameras send them) leave the
    // picture whole: it is read.
    const qsizetype second = 4 + ((uchar(jpeg[4]) << 8) | uchar(jpeg[5]));
    QTest::newRow("jpeg with stray bytes between markers") << jpeg.left(second) + QByteArray("\x12\x34") + jpeg.mid(second) << "";
    QTest::newRow("nothing") << QByteArray() << "空";
}

void TestScreen::hostilePicturesAreRefusedBeforeDecoding()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, problem);
    QString reason;
    const cv::Mat decoded = decodePicture(bytes, &reason);
    QVERIFY2(decoded.empty() == !problem.isEmpty(), qPrintable(reason));
    QVERIFY2(reason.contains(problem), qPrintable(reason));
}

void TestScreen::picturesInAnyFormatAreStills_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("format");
    QTest::newRow("tiff") << "screen.tiff" << ".tiff";
    QTest::newRow("webp") << "screen.webp" << ".webp";
    QTest::newRow("ppm") << "screen.ppm" << ".ppm";
    QTest::newRow("png under another name") << "screen.capture" << ".png";
}

void TestScreen::picturesInAnyFormatAreStills()
{
    QFETCH(QString, name);
    QFETCH(QString, format);
    if (!cv::haveImageWriter(("x" + format).toStdString()))
        QSKIP("the image library here cannot write this format");
    TempFiles files;
    const QString path = files.writeBytes(name, encodedPicture(cv::Mat(60, 80, CV_8UC3, cv::Scalar::all(120)), qPrintable(format)));
    std::unique_ptr<FrameSource> source = makeFrameSource(parseSourceAddress(path));
    QVERIFY2(source->start(), qPrintable(source->errorText()));
    // A still goes on giving frames; a one-frame video would stop.
    const Frame first = source->waitNewer(0, 5000);
    QVERIFY(!first.isEmpty());
    const Frame second = source->waitNewer(first.number, 2000);
    QVERIFY(!second.isEmpty());
    QCOMPARE(meanOf(second.image), 120.0);
}

void TestScreen::badStreamPartsAreSkippedAndCounted_data()
{
    QTest::addColumn<QByteArray>("bad");
    QTest::addColumn<QByteArray>("boundary");
    const QByteArray jpeg = jpegOf(texturedPicture(160, 120, 6));
    const QByteArray stray("this line is no part of the stream\r\n");
    QTest::newRow("stray line between parts") << stray << QByteArray("frame");
    QTest::newRow("length 100 short") << streamPart(jpeg, jpeg.size() - 100) << QByteArray("frame");
    QTest::newRow("cut inside a right length") << streamPart(cutInHalf(jpeg), cutInHalf(jpeg).size()) << QByteArray("frame");
    QTest::newRow("header claims 60000x60000") << streamPart(claimingSize(jpeg, 60000, 60000), jpeg.size()) << QByteArray("frame");
    QTest::newRow("header claims 30000x30000") << streamPart(claimingSize(jpeg, 30000, 30000), jpeg.size()) << QByteArray("frame");
    QTest::newRow("length beyond any picture") << QByteArray("--frame\r\nContent-Length: 99999999999\r\n\r\n") << QByteArray("frame");
    // A boundary declared with its dashes, its lines written with two more.
    QTest::newRow("stray line, boundary with dashes") << stray << QByteArray("--frame");
}

void TestScreen::badStreamPartsAreSkippedAndCounted()
{
    QFETCH(QByteArray, bad);
    QFETCH(QByteArray, boundary);
    const QByteArray dark = jpegOf(cv::Mat(120, 160, CV_8UC3, cv::Scalar::all(30)));
    const QByteArray bright = jpegOf(cv::Mat(120, 160, CV_8UC3, cv::Scalar::all(220)));
    QByteArray answer = "HTTP/1.0 200 OK\r\nContent-Type: multipart/x-mixed-replace; boundary=" + boundary + "\r\n\r\n" +
                        streamPart(dark, dark.size()) + bad;
    for (int i = 0; i < 3; ++i)
        answer += streamPart(bright, bright.size());
    if (boundary.startsWith("--"))
        answer.replace("--frame\r\n", "--" + boundary + "\r\n");
    ScriptedServer server(answer);
    std::unique_ptr<FrameSource> source =
        makeFrameSource(parseSourceAddress(QStringLiteral("http://127.0.0.1:%1/stream").arg(server.port())));
    QVERIFY2(source->start(), qPrintable(source->errorText()));
    QTRY_COMPARE_WITH_TIMEOUT(source->status().framesSeen, qint64(4), 5000);
    QVERIFY(std::abs(meanOf(source->newest().image) - 220) < 3);
    const SourceStatus status = source->status();
    QCOMPARE(status.framesUndecodable, qint64(1));
    QVERIFY2(!status.ended, qPrintable(status.endReason));
}

void TestScreen::httpAnswersThatAreNoStreamAreNamed_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("reason");
    const QByteArray unauthorized = "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"cam\"\r\nContent-Length: 0\r\n\r\n";
    QTest::newRow("401, no user") << unauthorized << "" << "HTTP 401: ユーザー名とパスワードが要ります";
    QTest::newRow("401, wrong password") << unauthorized << "admin:s3cret@" << "HTTP 401: ユーザー名かパスワードが違います";
    QTest::newRow("401, password written in %") << unauthorized << "admin:s3%40cret%21@" << "HTTP 401: ユーザー名かパスワードが違います";
    QTest::newRow("404") << QByteArray("HTTP/1.1 404 Not Found\r\nContent-Type: text/html\r\n\r\n<h1>no</h1>") << ""
                         << "HTTP 404: そのパス（/video）はサーバーにありません";
    QTest::newRow("html page") << QByteArray("HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\n\r\n<html></html>")
                               << "" << "映像ではありません（サーバーは text/html の文書を返しました）";
    QTest::newRow("no http") << QByteArray("SSH-2.0-OpenSSH_9.2\r\n\r\n") << "" << "HTTP の応答ではありません";
}

void TestScreen::httpAnswersThatAreNoStreamAreNamed()
{
    QFETCH(QByteArray, answer);
    QFETCH(QString, user);
    QFETCH(QString, reason);
    ScriptedServer server(answer);
    const QString url = QStringLiteral("http://") + user + QStringLiteral("127.0.0.1:%1/video").arg(server.port());
    std::unique_ptr<FrameSource> source = makeFrameSource(parseSourceAddress(url));
    QVERIFY(!source->start());
    const QString error = source->errorText();
    QVERIFY2(error.contains(reason), qPrintable(error));
    QVERIFY2(error.contains(shownSource(url)), qPrintable(error));
    QCOMPARE(source->name(), shownSource(url));
    if (!user.isEmpty()) {
        // The password is sent as the user meant it, and shown nowhere.
        const QString password = user.mid(6, user.size() - 7);
        const QByteArray meant = QUrl::fromPercentEncoding(user.chopped(1).toLatin1()).toUtf8();
        QVERIFY(!source->name().contains(password));
        QVERIFY2(server.request().contains("Authorization: Basic " + meant.toBase64()), server.request().constData());
        QVERIFY(!error.contains(password));
        QVERIFY(error.contains(QLatin1String("admin:***@")));
    }
}

void TestScreen::streamThatEndsIsOpenedAgain()
{
    ServerThread server;
    server.call([&] { server.server_->setPicture(jpegOf(cv::Mat(120, 160, CV_8UC3, cv::Scalar::all(60)))); });
    const quint16 port = server.server_->port();
    std::unique_ptr<FrameSource> source = makeFrameSource(parseSourceAddress(server.url()));
    QVERIFY2(source->start(), qPrintable(source->errorText()));
    QTRY_VERIFY_WITH_TIMEOUT(source->status().framesSeen >= 2, 5000);

    // The server drops the connection but is still there: opened again at
    // once, frames go on.
    server.call([&] { server.server_->dropConnections(); });
    QTRY_COMPARE_WITH_TIMEOUT(source->status().reopened, qint64(1), 5000);
    QVERIFY(source->status().reopenedAfter.contains(QStringLiteral("サーバーが接続を閉じました")));
    const qint64 seen = source->status().framesSeen;
    QTRY_VERIFY_WITH_TIMEOUT(source->status().framesSeen > seen + 2, 5000);
    QVERIFY(!source->status().ended);

    // Gone: the source ends saying what happened and that it tried.
    server.call([&] { server.server_->closeAll(); });
    QTRY_VERIFY_WITH_TIMEOUT(source->status().ended, 5000);
    QVERIFY2(source->status().endReason.contains(QStringLiteral("開き直そうとしましたが")), qPrintable(source->status().endReason));

    // Back: the next wait's resume() opens it at once.
    server.call([&] { QVERIFY(server.server_->listen(QHostAddress::LocalHost, port)); });
    source->resume();
    QTRY_COMPARE_WITH_TIMEOUT(source->status().reopened, qint64(2), 1500);
    const qint64 before = source->status().framesSeen;
    QVERIFY(!source->waitNewer(before, 5000).isEmpty());
}

void TestScreen::stalledStreamEndsAfterOneReopening()
{
    // A camera that hangs behind a server that still answers: opened again
    // once, and when no frame comes then either, the source has ended
    // (a wait fails then, rather than after its whole time).
    ServerThread server;
    server.call([&] { server.server_->setPicture(jpegOf(cv::Mat(120, 160, CV_8UC3, cv::Scalar::all(60)))); });
    std::unique_ptr<FrameSource> source = makeFrameSource(parseSourceAddress(server.url()));
    QVERIFY2(source->start(), qPrintable(source->errorText()));
    QTRY_VERIFY_WITH_TIMEOUT(source->status().framesSeen >= 2, 5000);
    server.call([&] { server.server_->setStalled(true); });
    QTRY_VERIFY_WITH_TIMEOUT(source->status().ended, 10000);
    const SourceStatus status = source->status();
    QCOMPARE(status.reopened, qint64(1));
    QVERIFY2(status.endReason.contains(QStringLiteral("秒以上データが来ません。開き直しても、フレームが 1 枚も来ません")),
             qPrintable(status.endReason));
}

void TestScreen::withoutACameraTheSourceSaysSo_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("first camera") << "camera";
    QTest::newRow("second camera") << "camera:2";
}

void TestScreen::withoutACameraTheSourceSaysSo()
{
    QFETCH(QString, text);
    if (!cameraEntries().isEmpty())
        QSKIP("this machine has a camera");
    std::unique_ptr<FrameSource> source = makeFrameSource(parseSourceAddress(text));
    QVERIFY(!source->start());
    const QString error = source->errorText();
    QVERIFY2(error.contains(QStringLiteral("「%1」").arg(text)), qPrintable(error));
    QVERIFY2(error.contains(QStringLiteral("カメラが見つかりません")), qPrintable(error));
}

QUILLON_TEST_MAIN(TestScreen)
#include "test_screen.moc"
