// The main program: start-up and the command line, the main window's controls
// through a run, file choice, the About box, help, the exit paths, and the
// real program started with a command line against a pseudo-terminal.

#include "app/commandline.h"
#include "app/frmabout.h"
#include "app/frmhandsets.h"
#include "app/frmscreen.h"
#include "app/sourceopening.h"
#include "handset/mjpegserver.h"
#include "keypad/keypadbuttons.h"
#include "platform/cp932.h"
#include "keypad/keypadwindows.h"
#include "macro/macrocheck.h"
#include "platform/process.h"
#include "support/mainwindow.h"
#include "support/packets.h"
#include "support/programprocess.h"
#include "support/pseudoterminal.h"
#include "support/tempfiles.h"
#include "support/testshare.h"

#include <QApplication>
#include <QBuffer>
#include <QComboBox>
#include <QDialog>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QtTest>
#include <csignal>

namespace {

const QByteArray kUp = QByteArray::fromHex("C4010203000001010000");
const QByteArray kF1 = QByteArray::fromHex("C4010203000000010000");

// A job for the unattended main program: a macro that types each line of
// a two-line address file, and a pseudo-terminal at port `port` to take it.
struct AddressJob {
    explicit AddressJob(int port) { pty.bindPort(port); }
    // What the pseudo-terminal reads once the job is done, in hex.
    QByteArray typedHex() const { return (textBytes("one") + textBytes("two")).toHex(' '); }

    TempFiles files;
    PseudoTerminal pty;
    const QString macro = files.writeShiftJis("job.txt", "BASEWAIT 0\r\nGETSTR\r\nSENDSTR\r\nREPEAT\r\n");
    const QString addr = files.writeShiftJis("address.txt", "one\r\ntwo\r\n");
};

} // namespace

class TestApp : public QObject {
    Q_OBJECT
private slots:
    void commandLine_data();
    void commandLine();
    void argumentsRebuiltOnPosix();
    void startUpState();
    void buttonsFollowTheRun();
    void fileChoice();
    void fileDialogHoldsTheRun();
    void aboutAndGuide();
    void exitPathsClosePortFirst();
    void aLongTextKeepsTheWindowResponsive();
    void portHeldByTheProgramItself();
    void aLongTextShowsItsProgress();
    void aClickHeldBackMeetsAModalDialog();
    void recordingStartsWhereTheLastOneWent();
    void longPathsKeepTheFileName_data();
    void longPathsKeepTheFileName();
    void programWithoutDisplay();
    void unattendedJobEnds();
    void screenSource();
    void screenWindowTeachesTheRecording();
    void unattendedJobFromPipes();
    void unattendedJobWritesResults();
    void handsetsList();
};

void TestApp::commandLine_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("macro");
    QTest::addColumn<QString>("addr");
    QTest::addColumn<QString>("port"); // the port box's text

    QTest::newRow("three quoted") << R"("/Mjob.txt" "/Aaddr.txt" "/P3")" << "job.txt" << "addr.txt" << "3";
    QTest::newRow("no quotes") << "/Mjob.txt /P3" << "job.txt /P3" << "" << "1";
    QTest::newRow("space after switch") << "/M job.txt" << " job.txt" << "" << "1";
    QTest::newRow("lower-case switch") << "/mjob.txt" << "" << "" << "1";
    QTest::newRow("port not a number") << R"("/Pabc")" << "" << "" << "abc";
    QTest::newRow("later wins") << R"("/Mone.txt" "/Mtwo.txt")" << "two.txt" << "" << "1";
    QTest::newRow("two spaces between") << R"("/Mone.txt"  "/P3")" << "one.txt" << "" << "1";
    QTest::newRow("quote after switch") << R"(/M"C:\my jobs\job.txt" /P3)" << R"(C:\my jobs\job.txt)" << "" << "3";
    QTest::newRow("outer spaces") << R"(   "/P4" "/Ma b.txt"   )" << "a b.txt" << "" << "4";
}

void TestApp::commandLine()
{
    QFETCH(QString, text);
    QFETCH(QString, macro);
    QFETCH(QString, addr);
    QFETCH(QString, port);
    MainWindow m;
    m.w.InitSettings(text);
    QCOMPARE(m.w.MacroFile, macro);
    QCOMPARE(m.w.lblMacroFile->text(), macro);
    QCOMPARE(m.w.AddrFile, addr);
    QCOMPARE(m.w.lblAddrFile->text(), addr);
    QCOMPARE(m.w.cmbCommPort->currentText(), port);
}

void TestApp::screenWindowTeachesTheRecording()
{
    // The screen window on a still picture of a handset's screen: it shows
    // the frame's own pixels, a selection saved is exactly that part, its
    // text is read, and checkpoints pointed at while the keypad records
    // replay through the real run.
    TempFiles files;
    PseudoTerminal pty;
    pty.bindPort(10);
    QImage screen(320, 240, QImage::Format_RGB888);
    screen.fill(QColor(236, 244, 230));
    {
        QPainter painter(&screen);
        painter.fillRect(0, 0, 320, 28, QColor(30, 40, 70));
        QFont font = painter.font();
        font.setPixelSize(30);
        painter.setFont(font);
        painter.setPen(Qt::black);
        painter.drawText(QRect(20, 90, 280, 50), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("OK123"));
        painter.fillRect(200, 170, 40, 30, QColor(200, 30, 30));
        painter.fillRect(210, 180, 10, 10, Qt::white);
    }
    const QString still = files.path("screen.png");
    QVERIFY(screen.save(still));

    MainWindow m;
    m.w.Form_Load(QStringLiteral(R"("/P10")"));
    m.w.mnuScreen->trigger();
    frmScreen *window = m.w.screenWindow();
    QVERIFY(window && window->isVisible());
    QVERIFY(window->lblNoSource->isVisible() && window->cmdSource->isVisible());
    m.desktop.screenSourceAnswers = {still};
    window->cmdSource->click();
    QTRY_COMPARE(window->picture->frame(), screen);
    QVERIFY(window->windowTitle().contains(still));

    const QRect mark(200, 170, 40, 30);
    window->picture->setSelection(mark);
    m.desktop.dialogAnswers = {files.path("saved.png")};
    window->mnuSavePicture->trigger();
    QCOMPARE(QImage(files.path("saved.png")).convertToFormat(QImage::Format_RGB888), screen.copy(mark));

    const QRect words(10, 85, 200, 60);
    window->picture->setSelection(words);
    window->mnuReadText->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(!m.desktop.messages.isEmpty(), 20000);
    QVERIFY2(m.desktop.messages.takeFirst().contains(QStringLiteral("OK123")), "the selection's text");

    // Recording: a key, a picture to appear, a text to appear (the dialog
    // offers what was read and the user's answer goes in).
    m.w.mnuKeyboard->trigger();
    frmKeyboard *keypad = m.w.keypad().keyboard();
    keypad->Command1_Click(kConnectButton);
    QVERIFY(keypad->MSComm1.isOpen());
    const QString recording = files.path("記録.txt");
    m.desktop.dialogAnswers = {recording};
    keypad->mnuRecordStart_Click();
    QVERIFY(keypad->isRecording());
    const int up = int(std::find_if(kKeypadButtons.begin(), kKeypadButtons.end(),
                                    [](const KeypadButton &b) { return QLatin1String(b.key) == QLatin1String("UP"); }) -
                       kKeypadButtons.begin());
    keypad->Command1_Click(up);
    // A flat part is refused (it would match anything flat).
    window->picture->setSelection(QRect(100, 180, 40, 30));
    window->mnuWaitAppear->trigger();
    QCOMPARE(m.desktop.messages.size(), 1);
    QVERIFY2(m.desktop.messages.takeFirst().contains(QStringLiteral("模様がありません")), "a flat template");
    window->picture->setSelection(mark);
    window->mnuWaitAppear->trigger();
    // (Put in once its text has been looked at: none.)
    QTRY_VERIFY_WITH_TIMEOUT(keypad->recordedLines().contains(QStringLiteral("WAITIMAGE 記録1.png 30")), 20000);
    window->picture->setSelection(words);
    m.desktop.textAnswers = {QStringLiteral("OK 123")};
    window->mnuWaitText->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(!m.desktop.textsShown.isEmpty(), 20000);
    QVERIFY2(m.desktop.textsShown[0].contains(QStringLiteral("OK123")), qPrintable(m.desktop.textsShown[0]));
    keypad->mnuRecordStop_Click();
    QVERIFY(!keypad->isRecording());
    keypad->Command1_Click(kConnectButton);
    QCOMPARE(pty.read(10), kUp);

    QFile file(recording);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QStringList lines = decodeCp932(file.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    lines.removeIf([](const QString &line) { return line.startsWith(QLatin1String("SLEEP")); });
    QCOMPARE(lines, (QStringList{"BASEWAIT 0.2", "SCREEN " + still, "UP", "WAITIMAGE 記録1.png 30",
                                 "WAITTEXT OK123 30 10,85,200,60"}));
    QCOMPARE(QImage(files.path("記録1.png")).convertToFormat(QImage::Format_RGB888), screen.copy(mark));
    const MacroCheck check = checkMacro(recording, QString());
    QVERIFY(check.diagnostics.isEmpty());

    // The replay finds both; the window follows its waits.
    m.w.MacroFile = recording;
    QCOMPARE(m.w.runner().RunMacro(), MacroRunner::Outcome::Finished);
    QCOMPARE(pty.read(10), kUp);
    QVERIFY2(window->lblWait->text().contains(QStringLiteral("WAITTEXT")) &&
                 window->lblWait->text().contains(QStringLiteral("見つかりました")),
             qPrintable(window->lblWait->text()));

    // A wait that runs out: the window keeps the evidence until the next
    // run starts.
    QImage absent(20, 20, QImage::Format_RGB888);
    absent.fill(Qt::blue);
    absent.setPixelColor(5, 5, Qt::yellow);
    QVERIFY(absent.save(files.path("absent.png")));
    m.w.MacroFile = files.writeShiftJis("out.txt", "WAITIMAGE absent.png 0.3");
    const MacroRunner::Outcome ranOut = m.w.runner().RunMacro();
    QVERIFY2(ranOut == MacroRunner::Outcome::Failed, qPrintable(m.desktop.messages.join(u'\n')));
    QVERIFY(window->showsEvidence());
    QVERIFY(window->picture->mark() && window->picture->mark()->colour == QColor(230, 0, 0));
    m.w.MacroFile = files.writeShiftJis("up.txt", "UP");
    QCOMPARE(m.w.runner().RunMacro(), MacroRunner::Outcome::Finished);
    QVERIFY(!window->showsEvidence());
    QVERIFY(!window->picture->mark());
}

void TestApp::screenSource()
{
    TempFiles files;
    PseudoTerminal pty;
    pty.bindPort(9);
    const QString url = QStringLiteral("http:") + QStringLiteral("//127.0.0.1:8080/video");
    QCOMPARE(startSettings(QStringLiteral("\"/Mjob.txt\" \"/S%1\" \"/P3\"").arg(url)).screen, std::optional<QString>(url));

    // A source that cannot be opened is said before the first packet, and
    // the start-up run does not start.
    MainWindow bad;
    const QString macro = files.writeShiftJis("m.txt", "UP\r\nEXIT");
    const QString missing = files.path("nothing.png");
    QVERIFY(!bad.w.Form_Load(QStringLiteral(R"("/M%1" "/P9" "/S%2")").arg(macro, missing)));
    QCOMPARE(bad.desktop.messages.size(), 1);
    QVERIFY(bad.desktop.messages[0].contains(missing) && bad.desktop.messages[0].contains("ファイルがありません"));
    QCOMPARE(bad.desktop.ended, 0);
    QVERIFY(pty.readAvailable(100).isEmpty());

    // The view menu's item takes a file, and says why another cannot be used.
    MainWindow m;
    m.w.Form_Load(QString());
    QVERIFY(m.w.mnuView->actions().contains(m.w.mnuScreenSource));
    QCOMPARE(m.w.mnuScreenSource->text(), QStringLiteral("画面の取り込み元(&S)..."));
    const QString still = files.path("still.png");
    QImage picture(64, 48, QImage::Format_RGB888);
    picture.fill(Qt::darkCyan);
    QVERIFY(picture.save(still));
    m.desktop.screenSourceAnswers = {still, missing};
    m.w.mnuScreenSource->trigger();
    QTRY_VERIFY(m.w.screenSession().hasSource());
    QCOMPARE(m.w.screenSession().sourceName(), still);
    QVERIFY(m.desktop.messages.isEmpty());
    // A refusal: the screen window says why, the source before stays, and
    // the dialog starts with what was typed.
    m.w.mnuScreenSource->trigger();
    frmScreen *window = m.w.screenWindow();
    QTRY_VERIFY2(window->lblStatus->text().contains(missing) && window->lblStatus->text().contains("ファイルがありません"),
                 qPrintable(window->lblStatus->text()));
    QCOMPARE(m.w.screenSession().sourceName(), still);
    QVERIFY(m.desktop.messages.isEmpty());
    m.w.mnuScreenSource->trigger();
    QCOMPARE(m.desktop.screenSourceStarts, (QStringList{QString(), still, missing}));

    // A server that takes the connection and never answers: the windows go
    // on while it opens, 「接続中…」 says so, and 取消 leaves the source as
    // it was.
    QTcpServer silent;
    QVERIFY(silent.listen(QHostAddress::LocalHost));
    const QString silentUrl = QStringLiteral("http://127.0.0.1:%1/cam").arg(silent.serverPort());
    m.desktop.screenSourceAnswers = {silentUrl};
    QElapsedTimer took;
    took.start();
    m.w.mnuScreenSource->trigger();
    QVERIFY2(took.elapsed() < 1000, qPrintable(QString::number(took.elapsed())));
    SourceOpening *opening = m.w.findChild<SourceOpening *>();
    QVERIFY(opening && opening->isVisible() && opening->isOpening());
    QVERIFY(opening->lblConnecting->text().contains(QStringLiteral("接続中")));
    QVERIFY(opening->lblConnecting->text().contains(silentUrl));
    QCOMPARE(opening->cmdCancel->text(), QStringLiteral("取消"));
    opening->cmdCancel->click();
    QVERIFY(!opening->isVisible() && !opening->isOpening());
    QCOMPARE(m.w.screenSession().sourceName(), still);
    QVERIFY(m.desktop.messages.isEmpty());

    // A stream with a password: the open source shows it as ***, and the
    // dialog starts again with what was typed, so that OK as it stands
    // opens the stream with its password, not with the stars.
    MjpegServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    QVERIFY(picture.save(&buffer, "JPG"));
    server.setPicture(jpeg);
    const QString secret = QStringLiteral("http://user:secret@127.0.0.1:%1/").arg(server.port());
    m.desktop.screenSourceAnswers = {secret};
    m.w.mnuScreenSource->trigger();
    QTRY_VERIFY(m.w.screenSession().sourceName().contains(QStringLiteral("***")));
    QVERIFY(!m.w.screenSession().sourceName().contains(QStringLiteral("secret")));
    m.desktop.screenSourceAnswers = {};
    m.w.mnuScreenSource->trigger();
    QCOMPARE(m.desktop.screenSourceStarts.last(), secret);

    // The unattended job with /S: a wait that runs out ends it with status 1,
    // after the key before it, naming the picture and the evidence saved.
    QImage other(16, 16, QImage::Format_RGB888);
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x)
            other.setPixelColor(x, y, QColor((x * 37 + y * 11) % 256, (x * y * 7) % 256, (x + y * 5) % 256));
    }
    QVERIFY(other.save(files.path("other.png")));
    const QString job = files.writeShiftJis("wait.txt", "UP\r\nWAITIMAGE other.png 0.5\r\nDOWN");
    // Its evidence goes to the temporary folder: this test's own.
    ProgramProcess unattended(ProgramProcess::built("quillonemu"), {"/M" + job, "/P9", "/S" + still},
                              [&files](QProcess &process) {
                                  ProgramProcess::offscreen(process);
                                  QProcessEnvironment env = process.processEnvironment();
                                  env.insert("TMPDIR", files.path(QString()));
                                  process.setProcessEnvironment(env);
                              });
    QVERIFY(unattended.waitForEnd(20'000));
    QCOMPARE(unattended.exitCode(), 1);
    // The time really waited: on a busy machine a tenth or two past the 0.5 s.
    QVERIFY2(unattended.err().contains(QRegularExpression(QStringLiteral("\\(WAITIMAGE\\): 0\\.[5-9] 秒待っても、画像「other.png」が画面に現れませんでした"))),
             qPrintable(unattended.err()));
    QVERIFY(unattended.err().contains("「" + files.path("quillonemu-other-0-")));
    QCOMPARE(pty.read(10), QByteArray::fromHex("c4010203000001010000"));
    QVERIFY(pty.readAvailable(100).isEmpty());
}

void TestApp::argumentsRebuiltOnPosix()
{
    const QList<CommandLineSwitch> spaced =
        parseCommandLineSwitches(quoteArguments({"/M/path/with space/job.txt", "/P3"}));
    QCOMPARE(spaced, (QList<CommandLineSwitch>{{u'M', "/path/with space/job.txt"}, {u'P', "3"}}));
    QVERIFY(parseCommandLineSwitches(quoteArguments({})).isEmpty());
}

void TestApp::startUpState()
{
    MainWindow m;
    QVERIFY(!m.w.Form_Load(QString()));
    QVERIFY(!m.w.MacroExe);
    QCOMPARE(m.w.txtCounter->text(), QStringLiteral("0"));
    m.w.show();
    QTRY_COMPARE(QApplication::focusWidget(), m.w.cmbCommPort);

    // The run button without a macro file only tells.
    m.w.cmdSend->click();
    QCOMPARE(m.desktop.messages, QStringList{QStringLiteral("マクロファイルが指定されていません。")});
    QVERIFY(m.w.cmdSend->isEnabled());
    QVERIFY(!m.w.MSComm1.isOpen());
}

void TestApp::buttonsFollowTheRun()
{
    TempFiles files;
    PseudoTerminal pty;
    pty.bindPort(3);
    MainWindow m;
    m.load(files.writeShiftJis("m.txt", "UP\r\nSLEEP 60\r\nDOWN"), 3);
    m.w.show();
    QList<bool> sendEnabled, stopEnabled;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (m.w.lblStatus->text() != "2 SLEEP" || !sendEnabled.isEmpty())
            return;
        sendEnabled.append(m.w.cmdSend->isEnabled());
        stopEnabled.append(m.w.cmdStop->isEnabled());
        QCOMPARE(m.w.lblAddr->text(), QString());
        m.w.cmdStop->click();
        QVERIFY(!m.w.MacroExe);
        m.w.cmdStop_Click(); // a second press finds the flag False
        QVERIFY(!m.w.MacroExe);
    });
    poll.start(5);
    m.w.cmdSend->click();
    QCOMPARE(sendEnabled, QList<bool>{false});
    QCOMPARE(stopEnabled, QList<bool>{true});
    QVERIFY(m.w.cmdSend->isEnabled());
    QVERIFY(!m.w.cmdStop->isEnabled());
    QCOMPARE(m.w.lblAddr->text(), QStringLiteral("糸冬了"));
    QVERIFY(m.w.MacroExe);
    QVERIFY(!m.w.MSComm1.isOpen());
    QCOMPARE(pty.read(10), kUp);
    QVERIFY(pty.readAvailable(30).isEmpty());
}

void TestApp::fileChoice()
{
    MainWindow m;
    m.w.InitSettings(QString());
    m.desktop.dialogAnswers = {"", "/jobs/m.txt", "", "/jobs/a.txt"};
    m.w.mnuFileMacro->trigger(); // cancelled before anything was chosen
    QVERIFY(m.w.MacroFile.isEmpty());
    m.w.mnuFileMacro->trigger();
    QCOMPARE(m.w.MacroFile, QStringLiteral("/jobs/m.txt"));
    QCOMPARE(m.w.lblMacroFile->text(), QStringLiteral("/jobs/m.txt"));
    m.w.mnuFileAddr->trigger(); // cancelled: the macro's path does not become the address file
    QVERIFY(m.w.AddrFile.isEmpty());
    QVERIFY(m.w.lblAddrFile->text().isEmpty());
    m.w.mnuFileAddr->trigger();
    QCOMPARE(m.w.AddrFile, QStringLiteral("/jobs/a.txt"));
    QCOMPARE(m.w.lblAddrFile->text(), QStringLiteral("/jobs/a.txt"));
    // One dialog for both items: it opens with the path chosen last.
    QCOMPARE(m.desktop.dialogStarts, (QStringList{"", "", "/jobs/m.txt", "/jobs/m.txt"}));
    QVERIFY(!m.w.MacroExe); // choosing starts no run
}

void TestApp::fileDialogHoldsTheRun()
{
    TempFiles files;
    PseudoTerminal pty;
    pty.bindPort(4);
    MainWindow m;
    QStringList lines(40, QStringLiteral("UP"));
    lines.prepend(QStringLiteral("BASEWAIT 0.005"));
    m.load(files.writeShiftJis("m.txt", lines.join("\r\n")), 4);
    int sentWhileOpen = -1;
    m.desktop.dialog = [&](const QString &) {
        int sent = 0;
        auto counter = QObject::connect(&m.w.MSComm1, &SerialLink::packetSent, [&] { ++sent; });
        QEventLoop dialog; // a modal dialog's own loop
        QTimer::singleShot(100, &dialog, &QEventLoop::quit);
        dialog.exec();
        QObject::disconnect(counter);
        sentWhileOpen = sent;
        return QString();
    };
    QTimer::singleShot(20, &m.w, [&] { m.w.mnuFileAddr->trigger(); });
    m.w.cmdSend_Click();
    QCOMPARE(sentWhileOpen, 0);
    QCOMPARE(pty.read(400), kUp.repeated(40)); // and the run went on afterwards
}

void TestApp::aboutAndGuide()
{
    // The About box shown again while open: the same box, not moved. (Where
    // it opens, and that OK unloads it, is seen on a real desktop.)
    MainWindow m;
    m.w.InitSettings(QString());
    m.w.show();
    m.w.mnuHelpAbout->trigger();
    frmAbout *about = m.w.about();
    QVERIFY(about && about->isVisible());
    const QPoint placed = about->pos();
    m.w.move(300, 200);
    m.w.mnuHelpAbout->trigger();
    QCOMPARE(m.w.about(), about);
    QCOMPARE(about->pos(), placed);
    about->close();

    // The guide: the one in the current directory, else the installed one.
    TempFiles files;
    const QString previous = QDir::currentPath();
    QVERIFY(QDir::setCurrent(files.path(QString())));
    m.w.installedHelp = files.writeBytes("installed.mht", "MIME");
    m.w.mnuHelpContents->trigger(); // none here: the installed guide
    const QString here = files.writeBytes("help.mht", "MIME");
    m.w.mnuHelpContents->trigger(); // the one here first
    QVERIFY(QFile::remove(m.w.installedHelp));
    QFile::remove(here);
    m.w.mnuHelpContents->trigger(); // neither: a message names both places
    QDir::setCurrent(previous);
    QCOMPARE(m.desktop.guidesOpened, (QStringList{m.w.installedHelp, here}));
    const QStringList &messages = m.desktop.messages;
    QCOMPARE(messages.size(), 1);
    QVERIFY2(messages[0].contains(here) && messages[0].contains(m.w.installedHelp), qPrintable(messages[0]));

    // The paths as a user reads them, the way up from the program's folder
    // taken.
    MainWindow fresh;
    QVERIFY2(!fresh.w.installedHelp.contains(QStringLiteral("/..")), qPrintable(fresh.w.installedHelp));
    fresh.w.installedHelp = files.path(QStringLiteral("bin/../share/help.mht"));
    QVERIFY(QDir::setCurrent(files.path(QString())));
    fresh.w.mnuHelpContents->trigger();
    QDir::setCurrent(previous);
    QCOMPARE(fresh.desktop.messages.size(), 1);
    QVERIFY2(fresh.desktop.messages[0].contains(files.path(QStringLiteral("share/help.mht"))) &&
                 !fresh.desktop.messages[0].contains(QStringLiteral("/..")),
             qPrintable(fresh.desktop.messages[0]));
}

void TestApp::exitPathsClosePortFirst()
{
    // "終了(&X)" during a run, with the keypad connected on a port of its own
    // and recording.
    TempFiles files;
    PseudoTerminal pty, keypadPty;
    pty.bindPort(5);
    keypadPty.bindPort(6);
    MainWindow m;
    QStringList lines(30, QStringLiteral("F1"));
    lines << "SLEEP 60";
    m.load(files.writeShiftJis("m.txt", lines.join("\r\n")), 5);
    m.w.cmbCommPort->setEditText(QStringLiteral("6"));
    m.w.mnuKeyboard->trigger();
    frmKeyboard *keypad = m.w.keypad().keyboard();
    m.desktop.dialogAnswers = {files.path(QStringLiteral("recorded.txt"))};
    keypad->mnuRecordStart->trigger();
    keypad->Command1_Click(39);
    keypad->Command1_Click(17);
    m.w.cmbCommPort->setEditText(QStringLiteral("5"));
    QTimer poll; // during the long sleep, with 30 packets sent
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (m.w.lblStatus->text() == "31 SLEEP" && m.desktop.ended == 0)
            m.w.mnuFileExit->trigger();
    });
    poll.start(5);
    m.w.cmdSend_Click();
    QCOMPARE(m.desktop.ended, 1);
    QVERIFY(!m.portOpenAtEnd);
    QCOMPARE(pty.read(300), kF1.repeated(30));
    // The keypad's port is closed too, its key delivered (and nothing of the
    // run's), and the port opens again for whoever comes next.
    QVERIFY(!keypad->MSComm1.isOpen());
    QCOMPARE(keypadPty.readAvailable(50), kUp);
    QCOMPARE(macroFileLines(files.path(QStringLiteral("recorded.txt"))), (QStringList{"BASEWAIT 0.2", "UP"}));
    SerialPort next;
    QVERIFY2(next.open("6"), qPrintable(next.errorText()));

    // EXIT in the run the command line starts, before the window shows.
    MainWindow started;
    bool visibleDuringRun = true;
    QObject::connect(&started.w.MSComm1, &SerialLink::packetSent, [&] { visibleDuringRun = started.w.isVisible(); });
    const QString macro = files.writeShiftJis("exit.txt", "up\r\nEXIT\r\nDOWN\r\n");
    const std::optional<MacroRunner::Outcome> outcome =
        started.w.Form_Load(QStringLiteral(R"("/M%1" "/P5")").arg(macro));
    QCOMPARE(outcome, std::optional(MacroRunner::Outcome::Exited));
    QCOMPARE(started.desktop.ended, 1);
    QVERIFY(!started.portOpenAtEnd);
    QVERIFY(!visibleDuringRun);
    QVERIFY(started.w.lblAddr->text() != QStringLiteral("糸冬了"));
    QCOMPARE(pty.read(20), kUp);
}

void TestApp::aLongTextKeepsTheWindowResponsive()
{
    // A text longer than the line's queue: the run waits for the line in the
    // middle of it, and again while the port drains at the run's end, and
    // the window's events keep running all the while.
    TempFiles files;
    PseudoTerminal pty;
    pty.bindPort(8);
    MainWindow m;
    m.load(files.writeShiftJis("m.txt", "STRING " + QString(60, u'A')), 8);
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0;
    qint64 longestGap = 0;
    int ticks = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        ++ticks;
        longestGap = std::max(longestGap, clock.elapsed() - last);
        last = clock.elapsed();
    });
    tick.start(20);
    m.w.cmdSend_Click();
    qInfo("%d ticks in %lld ms, the longest gap %lld ms", ticks, clock.elapsed(), longestGap);
    QVERIFY(clock.elapsed() > 5000); // the line's time for 60 packets
    QVERIFY2(longestGap < 1000, qPrintable(QString::number(longestGap)));
    QCOMPARE(pty.readAvailable(50).size(), 600);
    QVERIFY(m.desktop.messages.isEmpty());
}

void TestApp::portHeldByTheProgramItself()
{
    // The keypad holds the port a run wants, then a run holds the port the
    // keypad wants: the message names the holder in this program and how to
    // free the port, not another program.
    TempFiles files;
    PseudoTerminal pty;
    pty.bindPort(9);
    MainWindow m;
    m.load(files.writeShiftJis("m.txt", "UP\r\nSLEEP 60\r\n"), 9);
    m.w.mnuKeyboard->trigger();
    frmKeyboard *keypad = m.w.keypad().keyboard();
    keypad->Command1_Click(39);
    QVERIFY(keypad->MSComm1.isOpen());
    m.w.cmdSend_Click();
    const QString device = pty.slavePath();
    QCOMPARE(m.desktop.messages,
             QStringList{QStringLiteral("ポート 9 (%1) を開けません: このプログラムのキーボードが使用中です"
                                        "（キーボードの「切断」で使えるようになります）。")
                             .arg(device)});
    keypad->Command1_Click(39);
    QVERIFY(!keypad->MSComm1.isOpen());

    m.desktop.messages.clear();
    QTimer poll; // in the run's SLEEP
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (m.w.lblStatus->text() != QStringLiteral("2 SLEEP"))
            return;
        poll.stop();
        keypad->Command1_Click(39);
        m.w.cmdStop_Click();
    });
    poll.start(5);
    m.w.cmdSend_Click();
    QCOMPARE(m.desktop.messages,
             QStringList{QStringLiteral("キーボードを接続できません。\nポート 9 (%1) を開けません: このプログラムのマクロの実行が"
                                        "使用中です（メインウィンドウの「停止」で実行を止めると使えます）。")
                             .arg(device)});
    // Free again: the keypad connects.
    keypad->Command1_Click(39);
    QVERIFY(keypad->MSComm1.isOpen());
}

void TestApp::aLongTextShowsItsProgress()
{
    // A text longer than the line's queue: the statement line counts the
    // characters typed, the pointer is busy, and a click on 停止 during the
    // text shows as waiting and stops the run once the text is out.
    TempFiles files;
    PseudoTerminal pty;
    pty.bindPort(10);
    MainWindow m;
    m.load(files.writeShiftJis("m.txt", "STRING " + QString(60, u'A') + "\r\nUP\r\n"), 10);
    m.w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&m.w));
    QStringList seen;
    bool busy = false;
    bool stopDown = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        const QString status = m.w.lblStatus->text();
        if (seen.isEmpty() || seen.last() != status)
            seen.append(status);
        if (status.startsWith(QStringLiteral("1 STRING 入力中 ")) && QApplication::overrideCursor())
            busy = busy || QApplication::overrideCursor()->shape() == Qt::BusyCursor;
        if (status == QStringLiteral("1 STRING 入力中 55/60") && !stopDown) {
            // The click as the window system brings it, held back by the text.
            QTest::mouseClick(m.w.windowHandle(), Qt::LeftButton, {},
                              m.w.cmdStop->mapTo(&m.w, m.w.cmdStop->rect().center()));
            stopDown = m.w.cmdStop->isDown();
        }
    });
    poll.start(2);
    m.w.cmdSend_Click();
    QVERIFY(busy);
    QVERIFY(stopDown);
    QVERIFY2(seen.contains(QStringLiteral("1 STRING 入力中 56/60 停止待ち")), qPrintable(seen.join(u'|')));
    QVERIFY(!QApplication::overrideCursor());
    // The text whole, then the stop: UP is not sent.
    QCOMPARE(pty.readAvailable(100).size(), 600);
    QCOMPARE(m.w.lblAddr->text(), QStringLiteral("糸冬了"));
    QVERIFY(!m.w.cmdStop->isDown());
}

void TestApp::recordingStartsWhereTheLastOneWent()
{
    // The keypad's save-file dialog: the first recording beside the macro
    // file, the next where the last one went, also from a keypad opened
    // anew.
    TempFiles files;
    PseudoTerminal pty;
    pty.bindPort(11);
    MainWindow m;
    const QString macro = files.writeShiftJis(QStringLiteral("job.txt"), QStringLiteral("UP\r\n"));
    m.w.ParseCommandLine(QStringLiteral(R"("/M%1" "/P11")").arg(macro));
    m.w.mnuKeyboard->trigger();
    frmKeyboard *keypad = m.w.keypad().keyboard();
    keypad->Command1_Click(39);
    const QString recorded = files.path(QStringLiteral("rec/one.txt"));
    QVERIFY(QDir().mkpath(files.path(QStringLiteral("rec"))));
    m.desktop.dialogAnswers = {recorded};
    keypad->mnuRecordStart->trigger();
    keypad->Command1_Click(17);
    keypad->mnuRecordStop->trigger();
    keypad->close();
    QTRY_VERIFY(!m.w.keypad().keyboard());
    m.w.mnuKeyboard->trigger();
    m.desktop.dialogAnswers = {QString()};
    m.w.keypad().keyboard()->mnuRecordStart->trigger();
    QCOMPARE(m.desktop.newFileStarts, (QStringList{files.path(QStringLiteral("記録.txt")), recorded}));
    QCOMPARE(m.desktop.messages, QStringList{QStringLiteral("記録を「%1」に保存しました。").arg(recorded)});
}

void TestApp::aClickHeldBackMeetsAModalDialog()
{
    // A click on 停止 and Alt+F held back by a text, and a modal dialog that
    // opens before the text is out: both are dropped, as input for a window
    // the dialog blocks is; the run goes on to its SLEEP, no menu opens.
    TempFiles files;
    PseudoTerminal pty;
    pty.bindPort(12);
    MainWindow m;
    m.load(files.writeShiftJis("m.txt", "STRING " + QString(60, u'A') + "\r\nSLEEP 0.2\r\n"), 12);
    m.w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&m.w));
    QDialog modal;
    modal.setWindowModality(Qt::ApplicationModal);
    QStringList seen;
    bool menuOpened = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        const QString status = m.w.lblStatus->text();
        if (seen.isEmpty() || seen.last() != status)
            seen.append(status);
        if (status == QStringLiteral("1 STRING 入力中 55/60")) {
            QTest::mouseClick(m.w.windowHandle(), Qt::LeftButton, {}, m.w.cmdStop->mapTo(&m.w, m.w.cmdStop->rect().center()));
            QTest::keyClick(m.w.windowHandle(), Qt::Key_F, Qt::AltModifier);
        }
        if (QApplication::activePopupWidget())
            menuOpened = true;
        if (status.startsWith(QStringLiteral("1 STRING 入力中 56/60")) && !modal.isVisible())
            modal.show();
        if (status == QStringLiteral("2 SLEEP"))
            modal.hide();
    });
    poll.start(2);
    m.w.cmdSend_Click();
    QVERIFY2(seen.contains(QStringLiteral("2 SLEEP")), qPrintable(seen.join(u'|')));
    QVERIFY(!menuOpened && !QApplication::activePopupWidget());
    QCOMPARE(pty.readAvailable(100).size(), 600);
}

void TestApp::longPathsKeepTheFileName_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("cut");
    QTest::newRow("short") << "/jobs/m.txt" << false;
    QTest::newRow("deep folders") << "/home/user/" + QStringLiteral("とても長いフォルダの名前/").repeated(12) + "送信ジョブ.txt" << true;
    QTest::newRow("one long folder") << "/" + QString(300, u'x') + "/m.txt" << true;
}

void TestApp::longPathsKeepTheFileName()
{
    // The macro and address file frames: a path too long for the frame is
    // cut in the middle, the file name stays; the tooltip has it whole.
    QFETCH(QString, path);
    QFETCH(bool, cut);
    MainWindow m;
    m.w.InitSettings(QStringLiteral(R"("/M%1" "/A%1")").arg(path));
    for (QLabel *label : {m.w.lblMacroFile, m.w.lblAddrFile}) {
        const QString shown = label->text();
        QCOMPARE(shown == path, !cut);
        QVERIFY2(shown.endsWith(path.section(u'/', -1)), qPrintable(shown));
        QVERIFY2(shown.startsWith(u'/'), qPrintable(shown));
        QVERIFY(label->fontMetrics().horizontalAdvance(shown) <= label->contentsRect().width());
        QCOMPARE(label->toolTip(), path);
    }
    QCOMPARE(m.w.MacroFile, path);
    QCOMPARE(m.w.AddrFile, path);
}

void TestApp::programWithoutDisplay()
{
    const auto noDisplay = [](QProcess &process) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            env.remove(QString::fromLatin1(name));
        process.setProcessEnvironment(env);
    };
    ProgramProcess p(ProgramProcess::built("quillonemu"), {}, noDisplay);
    QVERIFY(p.waitForEnd(10'000));
    QVERIFY(p.endedNormally());
    QVERIFY(p.exitCode() != 0);
    const QString err = p.err();
    QVERIFY2(err.contains("QT_QPA_PLATFORM=offscreen") && err.count(u'\n') == 1, qPrintable(err));

    // The version and the usage need no display and open no window.
    for (const char *option : {"--version", "--help"}) {
        ProgramProcess q(ProgramProcess::built("quillonemu"), {QString::fromLatin1(option)}, noDisplay);
        QVERIFY(q.waitForEnd(10'000));
        QCOMPARE(q.exitCode(), 0);
        const QString out = q.out();
        QVERIFY2(out.contains(qstrcmp(option, "--version") == 0 ? "QuillonEmu release 25F" : "/M"), qPrintable(out));
    }
}

void TestApp::unattendedJobEnds()
{
    // SIGTERM during a run: the job ends in order.
    TempFiles files;
    PseudoTerminal pty;
    pty.bindPort(32);
    QStringList lines(100, QStringLiteral("F1"));
    lines << "SLEEP 60";
    const QString macro = files.writeShiftJis("job.txt", lines.join("\r\n"));
    const QString program = ProgramProcess::built("quillonemu");
    ProgramProcess p(program, {"/M" + macro, "/P32"}, &ProgramProcess::offscreen);
    QByteArray received = pty.read(10, 20'000); // the run has begun
    QVERIFY(!received.isEmpty());
    p.sendSignal(SIGTERM);
    const QDeadlineTimer deadline(20'000);
    while (!p.endsWithin(1) && !deadline.hasExpired())
        received += pty.read(1 << 16, 20);
    QVERIFY(p.waitForEnd(5'000));
    received += pty.readAvailable(50);
    // An orderly end: whole packets only, nothing torn at the close.
    QVERIFY(p.endedNormally());
    QCOMPARE(p.exitCode(), 130); // as quillonemu-cli run: a signal ended the job
    QVERIFY(received.size() >= 10 && received.size() <= 1000);
    QCOMPARE(received.size() % 10, 0);

    // A failing job says why on its error output and ends with status 1.
    ProgramProcess failing(program, {"/M" + files.path("absent.txt"), "/P32"}, &ProgramProcess::offscreen);
    QVERIFY(failing.waitForEnd(10'000));
    QCOMPARE(failing.exitCode(), 1);
    QVERIFY(failing.err().contains("absent.txt"));

    // So does a job whose packets could not leave: nobody reads the line.
    PseudoTerminal full;
    full.bindPort(33);
    QVERIFY(full.fillUp() > 1000);
    const QString exiting = files.writeShiftJis("exit.txt", "UP\r\nEXIT\r\n");
    ProgramProcess undelivered(program, {"/M" + exiting, "/P33"}, &ProgramProcess::offscreen);
    QVERIFY(undelivered.waitForEnd(10'000));
    QCOMPARE(undelivered.exitCode(), 1);
    QVERIFY2(undelivered.err().contains(QStringLiteral("パケット 1 個分")), qPrintable(undelivered.err()));
}

void TestApp::unattendedJobFromPipes()
{
    // `quillonemu "/M"<(cat job.txt) "/A"<(cat address.txt)`: each pipe is
    // read once and kept, for the run and for every REPEAT; the job ends,
    // done, where the address lines run out, as it does with the files
    // themselves.
    AddressJob job(34);
    ProgramProcess p("/bin/bash", {"-c", "exec \"$0\" \"/M\"<(cat \"$1\") \"/A\"<(cat \"$2\") /P34",
                                   ProgramProcess::built("quillonemu"), job.macro, job.addr},
                     &ProgramProcess::offscreen);
    QVERIFY(p.waitForEnd(20'000));
    QVERIFY2(p.exitCode() == 0 && p.err().isEmpty(), qPrintable(p.err()));
    QCOMPARE(job.pty.readAvailable(100).toHex(' '), job.typedHex());
}

void TestApp::unattendedJobWritesResults()
{
    // /R: a row a pass, the job done at the end of its addresses (status 0);
    // one that cannot be opened stops the job before its first packet.
    AddressJob job(35);
    const QString results = job.files.path("results.csv");
    const QString program = ProgramProcess::built("quillonemu");
    ProgramProcess p(program, {"/M" + job.macro, "/A" + job.addr, "/P35", "/R" + results}, &ProgramProcess::offscreen);
    QVERIFY(p.waitForEnd(20'000));
    QVERIFY2(p.exitCode() == 0, qPrintable(p.err()));
    QFile file(results);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> rows = file.readAll().split('\n');
    QVERIFY(rows.value(0).startsWith("\xEF\xBB\xBF" "counter,"));
    QVERIFY2(rows.value(1).startsWith("0,1,one,ok,") && rows.value(2).startsWith("1,2,two,ok,"), rows.join('|').constData());
    QCOMPARE(job.pty.readAvailable(100).toHex(' '), job.typedHex());

    ProgramProcess refused(program, {"/M" + job.macro, "/A" + job.addr, "/P35", "/R/nonexistent/dir/r.csv"},
                           &ProgramProcess::offscreen);
    QVERIFY(refused.waitForEnd(20'000));
    QCOMPARE(refused.exitCode(), 1);
    QVERIFY2(refused.err().contains("/nonexistent/dir/r.csv"), qPrintable(refused.err()));
    QCOMPARE(job.pty.readAvailable(100).size(), 0);
}

void TestApp::handsetsList()
{
    // A handsets file with a problem is refused with its file and line; a
    // macro that names its own port is refused at its line before a packet;
    // with both right, 実行 deals the job out to every handset and the
    // handsets window lists them to the end.
    TempFiles files;
    PseudoTerminal a;
    PseudoTerminal b;
    const QStringList addresses{"11", "22", "33", "44", "55"};
    const QString macro = files.writeShiftJis("job.txt", "BASEWAIT 0\r\nGETSTR\r\nSENDSTR\r\nREPEAT\r\n");
    const QString portNo = files.writeShiftJis("portno.txt", "GETSTR\r\nPORTNO 3\r\nSENDSTR\r\nREPEAT\r\n");
    const QString addr = files.writeShiftJis("addr.txt", addresses.join("\r\n"));
    const QString bad = files.writeBytes("bad.ini", "[A]\nport=/dev/a\n\n[B]\nscreen=camera\n");
    // C's screen cannot be opened: it leaves the job before its first pass.
    PseudoTerminal c;
    const QString lab = files.writeBytes("lab.ini", QStringLiteral("[A]\nport=%1\n[B]\nport=%2\n[C]\nport=%3\nscreen=%4\n")
                                                        .arg(a.slavePath(), b.slavePath(), c.slavePath(),
                                                             QStringLiteral("http://user:secret@127.0.0.1:9/"))
                                                        .toUtf8());
    MainWindow m;
    m.w.InitSettings(QStringLiteral(R"("/M%1" "/A%2" "/H%3")").arg(portNo, addr, bad));
    QCOMPARE(m.desktop.messages.size(), 1);
    QVERIFY2(m.desktop.messages[0].contains(bad + QStringLiteral("」の 4 行目: [B] にポートがありません")),
             qPrintable(m.desktop.messages[0]));
    QVERIFY(m.w.handsetsFile().isEmpty());

    m.desktop.dialogAnswers = {lab};
    m.w.mnuFileHandsets->trigger();
    QCOMPARE(m.w.handsetsFile(), lab);
    m.w.cmdSend->click();
    QVERIFY2(m.desktop.messages.last().startsWith(portNo + QStringLiteral(":2: error: PORTNO ")),
             qPrintable(m.desktop.messages.last()));
    QVERIFY(!m.w.handsetsWindow());

    m.w.MacroFile = macro;
    m.w.cmdSend->click();
    frmHandsets *window = m.w.handsetsWindow();
    QVERIFY(window && window->isVisible());
    QVERIFY(!m.w.cmdSend->isEnabled() && m.w.cmdStop->isEnabled());
    QVERIFY(QTest::qWaitFor([&] { return m.w.cmdSend->isEnabled(); }, 30'000));
    QTableWidget *table = window->tblHandsets;
    QCOMPARE(table->rowCount(), 3);
    QCOMPARE(table->item(2, frmHandsets::ColScreen)->text(), QStringLiteral("http://user:***@127.0.0.1:9/"));
    QVERIFY2(table->item(2, frmHandsets::ColState)->text().startsWith(QStringLiteral("抜けました: ")),
             qPrintable(table->item(2, frmHandsets::ColState)->text()));
    QCOMPARE(table->item(2, frmHandsets::ColDone)->text(), QStringLiteral("0"));
    QVERIFY2(window->txtLog->toPlainText().startsWith(QStringLiteral("[C] ")), qPrintable(window->txtLog->toPlainText()));
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < frmHandsets::ColumnCount; ++column)
            QVERIFY(!table->item(row, column)->text().contains(QStringLiteral("secret")));
    }
    QVERIFY(!window->txtLog->toPlainText().contains(QStringLiteral("secret")));
    int done = 0;
    for (int row = 0; row < 2; ++row) {
        const auto cell = [&](int column) { return table->item(row, column)->text(); };
        QCOMPARE(cell(frmHandsets::ColName), row == 0 ? QStringLiteral("A") : QStringLiteral("B"));
        QCOMPARE(cell(frmHandsets::ColPort), (row == 0 ? a : b).slavePath());
        QCOMPARE(cell(frmHandsets::ColScreen), QStringLiteral("なし"));
        QCOMPARE(cell(frmHandsets::ColState), QStringLiteral("終了"));
        QCOMPARE(cell(frmHandsets::ColFailed), QStringLiteral("0"));
        QVERIFY(cell(frmHandsets::ColCounter).isEmpty());
        done += cell(frmHandsets::ColDone).toInt();
    }
    QCOMPARE(done, addresses.size());
    const QString progress = window->lblProgress->text();
    QVERIFY2(progress.contains(QStringLiteral("巡 5/5（100.0%）")) && progress.contains(QStringLiteral("ジョブの巡をすべて実行しました")),
             qPrintable(progress));
    // Every address typed once, each on the handset its record names.
    QMap<QString, QByteArray> typed;
    for (const PassRecord &r : lastRowOfEachPass(m.w.handsetsJob()->records())) {
        QVERIFY(r.done());
        QCOMPARE(r.address, addresses[r.counter]);
        typed[r.handset] += textBytes(r.address);
    }
    QCOMPARE(a.readAvailable(), typed.value("A"));
    QCOMPARE(b.readAvailable(), typed.value("B"));
    // A handset without a screen has none to open.
    QVERIFY(!window->openScreen(0));
    QVERIFY2(m.desktop.messages.last().contains(QStringLiteral("[A] に screen= がありません")), qPrintable(m.desktop.messages.last()));
    // Closing the list gives the main window its own run back, on its port.
    Q_EMIT m.w.mnuFile->aboutToShow();
    QVERIFY(m.w.mnuFileHandsetsClose->isEnabled());
    m.w.mnuFileHandsetsClose->trigger();
    QVERIFY(m.w.handsetsFile().isEmpty());
    a.bindPort(1);
    m.w.cmdSend->click();
    QVERIFY(QTest::qWaitFor([&] { return m.w.cmdSend->isEnabled(); }, 30'000));
    QCOMPARE(a.readAvailable(), textBytes(addresses.join(QString())));

    // Without a display nobody could follow the handsets: the command
    // line's run is named instead.
    ProgramProcess unattended(ProgramProcess::built("quillonemu"), {"/M" + macro, "/A" + addr, "/H" + lab},
                              &ProgramProcess::offscreen);
    QVERIFY(unattended.waitForEnd(20'000));
    QCOMPARE(unattended.exitCode(), 1);
    QVERIFY2(unattended.err().contains(QStringLiteral("--handsets %1").arg(lab)), qPrintable(unattended.err()));
    QVERIFY(a.readAvailable(100).isEmpty() && b.readAvailable(100).isEmpty());
    QVERIFY(c.readAvailable(100).isEmpty());
}

QUILLON_TEST_MAIN(TestApp)
#include "test_app.moc"
