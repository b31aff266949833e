/*
 * Asks the user for text, passwords and numbers, starts other programs, counts the rows of a
 * statement and builds the version text. The input functions edit a copy through ask and change
 * the caller's variable only on success, so a cancel leaves it as it was. ExecuteFile turns
 * failure codes into text through ShellErrorText. QueryCount reports database and standard
 * exceptions as a warning and gives 0.
 */
#include "foundation/shareddialogs.h"

#include "foundation/database.h"
#include "foundation/messages.h"
#include "foundation/platform/processstart.h"
#include "foundation/platform/uiservices.h"
#include "foundation/translate.h"

#include <QProcess>

namespace tav {
namespace {
constexpr int kVersionMajor = 2;
constexpr int kVersionMinor = 1;
constexpr int kVersionBuild = 14;

bool ask(const QString& prompt, QString& value, bool password)
{
    const QString caption = TranslateText(prompt);
    return Ui().inputText(caption, caption, value, password);
}
} // namespace

bool InputText(const QString& prompt, QString& text)
{
    QString value = text;
    // OK with an empty field counts as a cancel. Only a truly empty field does; a single blank is
    // accepted.
    if (!ask(prompt, value, false) || value.isEmpty())
        return false;
    text = value;
    return true;
}

bool InputPassword(const QString& prompt, QString& text)
{
    QString value = text;
    if (!ask(prompt, value, true))
        return false;
    text = value;
    return true;
}

bool InputNumber(const QString& prompt, int& value)
{
    QString entry = QString::number(value);
    if (!ask(prompt, entry, false))
        return false;
    bool ok = false;
    // Blanks around the entry are allowed, so " 42 " gives 42. An empty entry, letters or a number
    // outside the int range clear ok, and value stays unchanged.
    const int number = entry.trimmed().toInt(&ok);
    if (!ok)
        return false;
    value = number;
    return true;
}

QString ShellErrorText(int code)
{
    switch (code) {
    case 2: return QStringLiteral("File not found.");
    case 3: return QStringLiteral("Path not found.");
    case 5: return QStringLiteral("Access denied.");
    case 8: return QStringLiteral("Out of memory.");
    case 26: return QStringLiteral("Cannot share an open file.");
    case 27: return QStringLiteral("File association information not complete.");
    case 28: return QStringLiteral("DDE operation timed out.");
    case 29: return QStringLiteral("DDE operation failed.");
    case 30: return QStringLiteral("DDE operation is busy.");
    case 31: return QStringLiteral("File association not available.");
    case 32: return QStringLiteral("Dynamic-link library not found.");
    default: return QString();
    }
}

bool ExecuteFile(const QString& fileName, const QString& parameters, const QString& directory, QString& msg,
                 int& exitCode, bool runAs)
{
    Q_UNUSED(exitCode);
    // Code 0 means started. Code 2 sets msg to "File not found."; a code without a text, such as
    // 4, leaves in msg what the caller passed in.
    const int code = ProcessStarter().start(fileName, QProcess::splitCommand(parameters), directory, runAs);
    if (code == 0)
        msg = QStringLiteral("OK");
    else if (const QString text = ShellErrorText(code); !text.isEmpty())
        msg = text;
    DebugTrace(QStringLiteral("%"), msg);
    return code == 0;
}

int QueryCount(const QString& sql)
{
    try {
        // Counted in a read-only transaction of its own that ends with the count.
        TTavTransaction read(ClientDatabase, TTavTransaction::ReadOnly);
        read.StartTransaction();
        // Declared after read, so on return or exception the query is destroyed before its
        // transaction.
        TTavQuery query;
        query.SetTransaction(&read);
        // A database error here only leads to the slower count below; other exceptions go to the
        // outer handlers.
        try {
            // The engine counts; the rows never travel.
            query.SetSQL(QStringLiteral("select count(*) from (") + sql + QStringLiteral(") counted"));
            query.Open();
            return query.Fields(0).AsInteger();
        }
        catch (const EDatabaseError&) {
            // A derived table needs unique, named columns ("select 1 ...", joins with equal
            // names): such a statement is counted row by row.
        }
        // The same query and transaction now run the plain statement. If this fails too, the outer
        // handler warns.
        query.SetSQL(sql);
        query.Open();
        int rows = 0;
        while (!query.Eof()) {
            ++rows;
            query.Next();
        }
        query.Close();
        return rows;
    }
    catch (const EDatabaseError& e) {
        ShowWarning(QStringLiteral("QueryCount : %"), e.message());
    }
    catch (const std::exception& e) {
        ShowWarning(QStringLiteral("QueryCount : %"), QString::fromLocal8Bit(e.what()));
    }
    // Reached only after a warning. The value alone does not tell a failed count from an empty
    // result.
    return 0;
}

QString GetVersionText(bool shortForm)
{
    QString text = QString::number(kVersionMajor) + QLatin1Char('.') + QString::number(kVersionMinor);
    if (!shortForm)
        text += QLatin1Char('-') + QString::number(kVersionBuild);
    return text;
}

} // namespace tav
