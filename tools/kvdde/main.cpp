// kvdde: sends a DDE macro to a running publication and prints the text of its item.

#include "platform/DdeServer.h"

#include <QCoreApplication>
#include <QTextStream>

namespace {

const char* const Usage = R"(Usage: kvdde [options] SERVICE MACRO

Executes MACRO on the DDE conversation of the running publication SERVICE (its
executable's file name without folder and extension) and prints the item's text.
Each line of MACRO is one request: a line "[Name]" sets the item to the variable's
value, any other line runs as a script of its own.

Options:
  --topic NAME      the conversation (default VELLORADDESERVER)
  --timeout MS      how long to wait for the answer (default 10000)
  --help            shows this text
)";

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    QTextStream err(stderr);
    QStringList args = QCoreApplication::arguments().mid(1);
    QString topic = QStringLiteral("VELLORADDESERVER");
    int timeout = 10000;
    QStringList positional;
    for (int i = 0; i < args.size(); ++i) {
        const QString& arg = args[i];
        if (arg == u"--help") {
            out << Usage;
            return 0;
        }
        if (arg == u"--topic" || arg == u"--timeout") {
            if (i + 1 >= args.size()) {
                err << "kvdde: " << arg << " needs a value\n" << Usage;
                return 2;
            }
            const QString value = args[++i];
            if (arg == u"--topic") {
                topic = value;
            } else {
                bool ok = false;
                timeout = value.toInt(&ok);
                if (!ok || timeout <= 0) {
                    err << "kvdde: --timeout needs a positive number of milliseconds\n";
                    return 2;
                }
            }
            continue;
        }
        positional << arg;
    }
    if (positional.size() != 2) {
        err << Usage;
        return 2;
    }
    QString answer;
    QString error;
    if (!DdeExecute(positional[0], topic, positional[1], answer, error, timeout)) {
        err << "kvdde: " << error << '\n';
        return 1;
    }
    out << answer << '\n';
    return 0;
}
