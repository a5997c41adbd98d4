/*
 * Turns the program's arguments into an Invocation to carry out, a text to print or a usage error.
 * ChooseFront decides first whether the window or the terminal handles the arguments;
 * ParseCommandLine then finds the command and leaves its words to ParseCommand, which uses Qt's
 * parser for the options. ImmediateReply turns errors, help and version into a finished reply, so
 * that a real command alone is left to run. The constant tables of commands and options feed both
 * the parsing and the help texts, which keeps the two in step.
 */
#include "cli/command_line.h"

#include "cli/exit_codes.h"
#include "cli/when.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <array>
#include <span>

namespace velmora {

namespace {

constexpr std::string_view kHelpLong = "--help";
constexpr std::string_view kHelpShort = "-h";
constexpr std::string_view kVersionLong = "--version";
constexpr std::string_view kEndOfOptions = "--";

// An option of a command: a flag that sets a member of the Invocation, or
// (with a value name) an option that takes a value.
struct OptionWord {
    const char* name;  // the long name, without dashes
    const char* valueName;  // nullptr: a flag
    const char* description;
    // Decides how ParseCommand reads the option: with a member set it stores whether the option
    // was given, and with nullptr it takes the option's value as the zone.
    bool Invocation::*flag;  // a flag's member
};

// The options are a view, not a copy, so they must point to arrays that live as long as the
// program, as the constants below do.
struct CommandWords {
    std::string_view name;
    Command command;
    const char* usage;  // what follows "velmora NAME"
    const char* summary;  // what the command does, in lines
    std::span<const OptionWord> options;
};

// Shared by slip and back, so that both describe and store it alike.
constexpr OptionWord kNoAsk{
    "no-ask", nullptr, "fail instead of asking for a password (for scripts)", &Invocation::noAsk};

constexpr std::array<OptionWord, 2> kSlipOptions{{
    {"zone", "NAME",
        "read a date and time without offset in the time zone NAME\n"
        "(such as Europe/Berlin) instead of the system's",
        nullptr},
    kNoAsk,
}};

constexpr std::array<OptionWord, 4> kBackOptions{{
    {"yes", nullptr, "after a restart, set the clock without asking", &Invocation::yes},
    {"take-over", nullptr, "go back even while a window or a command holds the slip",
        &Invocation::takeOver},
    kNoAsk,
    {"after-login", nullptr,
        "run at login: without a record, exit at once and silently;\n"
        "with a record of an earlier boot, ask",
        &Invocation::afterLogin},
}};

constexpr std::array<OptionWord, 1> kStatusOptions{{
    {"json", nullptr, "print the status as one JSON object", &Invocation::json},
}};

constexpr const char* kWhenForms
    = "WHEN is one of:\n"
      "  2038-01-19T03:14:07Z    a date and time (ISO 8601) with Z or an offset\n"
      "                          (+02:00); without either, local time in TZ or --zone\n"
      "  +90d, -1h30m, +2s500ms  an amount from the present; units w d h m s ms,\n"
      "                          largest first\n"
      "  07041996090500          the ten-key form MMDDYYYYhhmmss, stopping after any\n"
      "                          field; the fields left out come from the present\n";

// A row added here is recognised, parsed and listed in the usage lines. The "Commands:" summary in
// GeneralHelp is written by hand and needs its own line.
const std::array<CommandWords, 3> kCommands{{
    {"slip", Command::Slip, "WHEN [--zone NAME] [--no-ask] [-- COMMAND [ARG]...]",
        "Set the clock to WHEN, with the real time and the way back kept on record.\n"
        "With COMMAND, run it once the clock reads WHEN, wait for it, go back to the\n"
        "real time and exit with its status. Without COMMAND, leave the clock slipped\n"
        "until 'velmora back'.\n",
        kSlipOptions},
    {"back", Command::Back, "[--yes] [--take-over] [--no-ask] [--after-login]",
        "Set the clock back to the real time from the record, whoever made the slip.\n"
        "After a restart, say what the clock reads and what it would be set to, and ask.\n",
        kBackOptions},
    {"status", Command::Status, "[--json]",
        "Say whether the clock is slipped, the present and the real time, who holds\n"
        "the slip, the time synchronisation, the record, and what can be reached.\n",
        kStatusOptions},
}};

// Matches the whole word exactly, with no abbreviations or other case. The result points into the
// constant table, so it stays valid; nullptr means no such command.
const CommandWords* FindCommand(std::string_view word)
{
    for (const CommandWords& words : kCommands)
        if (words.name == word)
            return &words;
    return nullptr;
}

// Covers the options that Velmora answers itself without a command; others before a command may be
// Qt's.
bool IsOwnTopLevelOption(std::string_view word)
{
    return word == kHelpLong || word == kHelpShort || word == kVersionLong;
}

std::string Quote(std::string_view word)
{
    return "'" + std::string(word) + "'";
}

// ---------------------------------------------------------------------------
// Help and version.

// Options as "  -h, --help     text", the descriptions in one column and
// their continuation lines under it.
std::string OptionTable(std::span<const OptionWord> options)
{
    struct Row {
        std::string left;
        std::string description;
    };
    // The rows are collected first because the column's width depends on the longest of them.
    std::vector<Row> rows;
    for (const OptionWord& option : options) {
        // Six spaces stand where "  -h, " stands in the help row, so the long names line up.
        std::string left = "      --" + std::string(option.name);
        if (option.valueName)
            left += " " + std::string(option.valueName);
        rows.push_back({left, option.description});
    }
    // Help is in no option table, since ParseCommand adds it to each command itself; its row is
    // therefore added here.
    rows.push_back({"  -h, --help", "show this help and exit"});
    std::size_t width = 0;
    for (const Row& row : rows)
        width = std::max(width, row.left.size());
    std::string table;
    for (const Row& row : rows) {
        // Two spaces follow the longest left part. For slip that is "      --zone NAME" with 17
        // characters, so descriptions start after 19, and "  -h, --help" with 12 gets 7 spaces.
        std::string line = row.left + std::string(width + 2 - row.left.size(), ' ');
        for (char c : row.description) {
            line += c;
            // A continuation line is indented by the same width, 19 spaces for slip, to stay under
            // its column.
            if (c == '\n')
                line += std::string(width + 2, ' ');
        }
        table += line + "\n";
    }
    return table;
}

std::string ExitStatusTable()
{
    std::string table = "Exit status:\n";
    for (const ExitCodeMeaning& line : kExitCodeMeanings) {
        const std::string status = line.status;
        // The status column is 7 wide, so a one-character status gets 6 spaces. No status text may
        // be longer than 7: the subtraction is unsigned and would wrap to a huge count.
        table += "  " + status + std::string(7 - status.size(), ' ') + line.meaning + "\n";
    }
    return table + "  " + kExitCodeOthers + "\n";
}

std::string GeneralHelp()
{
    // The usage lines come from the command table; the rest of the text is fixed.
    std::string usage = "Usage: velmora [QT-OPTION]...\n";
    for (const CommandWords& words : kCommands)
        usage += "  or:  velmora " + std::string(words.name) + " " + words.usage + "\n";
    return usage
        + "Set the computer's clock to another time and back to the real time, which\n"
          "Velmora keeps meanwhile. Alone, open the window (with Qt's options, such as\n"
          "-platform NAME).\n"
          "\n"
          "Commands:\n"
          "  slip WHEN   set the clock to WHEN; with COMMAND, run it there, then go back\n"
          "  back        set the clock back to the real time\n"
          "  status      say whether the clock is slipped, and who holds the slip\n"
          "\n"
        + kWhenForms
        + "\n"
          "  -h, --help     show this help and exit\n"
          "      --version  show the version and exit\n"
          "\n"
          "'velmora COMMAND --help' describes a command.\n"
          "\n"
        + ExitStatusTable()
        + "\n"
          "The manual: man velmora\n";
}

std::string CommandHelp(const CommandWords& words)
{
    std::string help
        = "Usage: velmora " + std::string(words.name) + " " + words.usage + "\n" + words.summary;
    // Only slip takes a WHEN, so the forms would mislead in the help of the other commands.
    if (words.command == Command::Slip)
        help += std::string("\n") + kWhenForms;
    return help + "\nOptions:\n" + OptionTable(words.options)
        + "\n'velmora --help' lists the exit status; 'man velmora' says more.\n";
}

std::string VersionText()
{
    return std::string(kProgramName) + " " + VELMORA_VERSION
        + "\n"
          "Copyright (C) 2026 The Velmora developers.\n"
          "License MIT: <https://opensource.org/licenses/MIT>.\n"
          "This is free software: you are free to change and redistribute it.\n"
          "There is NO WARRANTY, to the extent permitted by law.\n";
}

// Help and version travel as successful parses that carry their text, so callers need no separate
// path for them until ImmediateReply.
Invocation TextInvocation(Command command, std::string text)
{
    Invocation invocation;
    invocation.command = command;
    invocation.text = std::move(text);
    return invocation;
}

// ---------------------------------------------------------------------------
// A command's words.

Expected<Invocation> UsageError(const std::string& message)
{
    return Expected<Invocation>::failure(message);
}

// QCommandLineParser's own texts read "Missing value after '--zone'.";
// the terminal's read like the rest of the program's messages.
std::string ParserError(const QCommandLineParser& parser)
{
    // Unknown options are worded here and not by Qt, and only the first is named. The dashes are
    // put back by length: "x" becomes "-x" and "colour" becomes "--colour".
    const QStringList unknown = parser.unknownOptionNames();
    if (!unknown.isEmpty()) {
        const QString& name = unknown.constFirst();
        return "unknown option "
            + Quote((name.size() == 1 ? "-" : "--") + name.toLocal8Bit().toStdString());
    }
    QString text = parser.errorText();
    // Drops the full stop and lowers the first letter, so that Qt's example above becomes "missing
    // value after '--zone'". An empty text has no first letter, hence the check before text[0].
    if (text.endsWith(QLatin1Char('.')))
        text.chop(1);
    if (!text.isEmpty())
        text[0] = text[0].toLower();
    return text.toLocal8Bit().toStdString();
}

// A WHEN that starts with a minus and a digit (-1h30m) is an operand: no
// option of Velmora starts with a digit, and QCommandLineParser would take
// it for the short options -1 and -h.
bool IsNegativeAmount(std::string_view word)
{
    // The length is tested first so that word[1] exists: "-" alone is no amount, "-1h30m" is one,
    // and "-h" stays an option.
    return word.size() >= 2 && word[0] == '-' && word[1] >= '0' && word[1] <= '9';
}

Expected<Invocation> ParseCommand(const CommandWords& command, std::span<const std::string> args)
{
    Invocation invocation;
    invocation.command = command.command;

    // After "--", COMMAND and its arguments, for slip; nothing is an option there.
    const auto end = std::find(args.begin(), args.end(), kEndOfOptions);
    // Kept apart from whether the program is empty, so that a bare "--" at the end can be told
    // from none at all.
    const bool hasProgram = end != args.end();
    // Only the first "--" separates; a later one is passed on to COMMAND as an argument. Stepping
    // past end is valid only because a separator was found.
    if (hasProgram)
        invocation.program.assign(end + 1, args.end());

    // Qt's parser skips the first entry as the program's name; without this filler it would
    // swallow the first real word.
    QStringList parserArguments{QString::fromLatin1(kProgramName)};
    std::vector<std::string> operands;
    for (auto word = args.begin(); word != end; ++word) {
        // Negative amounts are set aside before Qt sees them, and thus come ahead of the other
        // operands. For back and status such a word goes to the parser like any other.
        if (command.command == Command::Slip && IsNegativeAmount(*word))
            operands.push_back(*word);
        else
            parserArguments << QString::fromLocal8Bit(
                word->data(), static_cast<qsizetype>(word->size()));
    }

    QCommandLineParser parser;
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")});
    parser.addOption(help);
    for (const OptionWord& option : command.options) {
        QCommandLineOption qtOption(QString::fromLatin1(option.name));
        if (option.valueName)
            qtOption.setValueName(QString::fromLatin1(option.valueName));
        parser.addOption(qtOption);
    }
    // parse() only reports failure and leaves the printing and the exit status to the caller,
    // unlike process(), which would end the program itself.
    if (!parser.parse(parserArguments))
        return UsageError(ParserError(parser));
    // Checked before the operands, so "velmora slip --help" works without a WHEN. An unknown
    // option still wins, because parsing has failed by then.
    if (parser.isSet(help))
        return TextInvocation(Command::Help, CommandHelp(command));

    for (const QString& operand : parser.positionalArguments())
        operands.push_back(operand.toLocal8Bit().toStdString());

    std::optional<std::string> zone;
    for (const OptionWord& option : command.options) {
        const QString name = QString::fromLatin1(option.name);
        if (option.flag) {
            // Written for each flag, given or not; giving a flag twice does no harm.
            invocation.*option.flag = parser.isSet(name);
            continue;
        }
        const QStringList values = parser.values(name);
        // "--zone A --zone B" is refused, since picking either one silently could set the clock to
        // the wrong time.
        if (values.size() > 1)
            return UsageError("--" + std::string(option.name) + " is given more than once");
        if (!values.isEmpty())  // the one option with a value: --zone
            zone = values.constFirst().toLocal8Bit().toStdString();
    }

    // The commands without operands end here, so everything below concerns slip.
    if (command.command != Command::Slip) {
        if (hasProgram)
            return UsageError(std::string(command.name) + " runs no command; only slip does");
        if (!operands.empty())
            return UsageError("unexpected argument " + Quote(operands.front()));
        return invocation;
    }

    if (operands.empty())
        return UsageError("slip needs WHEN: velmora slip WHEN [-- COMMAND]");
    // The likely slip of the hand is a command without its separator: "slip +90d ls" is answered
    // with "velmora slip +90d -- ls".
    if (operands.size() > 1)
        return UsageError("slip takes one WHEN; put -- before a command: velmora slip "
            + operands.front() + " -- " + operands[1]);
    if (hasProgram && invocation.program.empty())
        return UsageError("no command after '--'");
    invocation.when = operands.front();
    // The zone is empty unless --zone was given. A WHEN that cannot be read fails here, before
    // anything has been done to the clock.
    Expected<Aim> aim = ParseWhen(invocation.when, zone);
    if (!aim.ok())
        return UsageError(aim.message());
    invocation.aim = aim.value();
    return invocation;
}

// The arguments before any "--" (which hands the rest to COMMAND).
std::span<const std::string> OwnWords(const std::vector<std::string>& arguments)
{
    // Skips the program's name, so the list must hold at least that entry; both callers check the
    // size first. The result views the caller's strings and must not outlive them.
    const auto end = std::find(arguments.begin() + 1, arguments.end(), kEndOfOptions);
    return {arguments.begin() + 1, end};
}

}  // namespace

Front ChooseFront(const std::vector<std::string>& arguments)
{
    if (arguments.size() < 2)
        return Front::Window;
    // Any first word without a dash goes to the terminal, even an unknown one, so that a mistyped
    // command gets an error message instead of a window.
    if (!arguments[1].starts_with('-'))
        return Front::Terminal;
    // "-platform xcb" alone opens the window, but "-platform xcb status" goes to the terminal,
    // where ParseCommandLine says that the command comes first. Words after "--" do not count.
    for (const std::string& word : OwnWords(arguments))
        if (FindCommand(word) || IsOwnTopLevelOption(word))
            return Front::Terminal;
    return Front::Window;
}

Expected<Invocation> ParseCommandLine(const std::vector<std::string>& arguments)
{
    // No words at all give a default Invocation, not an error.
    if (arguments.size() < 2)
        return Invocation{};
    const std::string& first = arguments[1];
    if (first == kHelpLong || first == kHelpShort)
        return TextInvocation(Command::Help, GeneralHelp());
    if (first == kVersionLong)
        return TextInvocation(Command::Version, VersionText());
    // Drops the program's name and the command's own; with nothing after them the remainder is
    // simply empty.
    if (const CommandWords* words = FindCommand(first))
        return ParseCommand(*words, std::span(arguments).subspan(2));
    // Behind Qt's options, or options of a command given before it.
    for (const std::string& word : OwnWords(arguments)) {
        // The first word that matches decides: help ahead of a misplaced command prints the help,
        // and the other way round gives the error.
        if (word == kHelpLong || word == kHelpShort)
            return TextInvocation(Command::Help, GeneralHelp());
        if (word == kVersionLong)
            return TextInvocation(Command::Version, VersionText());
        if (FindCommand(word))
            return UsageError("the command comes first: velmora " + word + " ...");
    }
    // Nothing familiar was found anywhere, so the first word is blamed, and its dash decides
    // whether it is called an option or a command.
    if (first.starts_with('-'))
        return UsageError("unknown option " + Quote(first));
    return UsageError("unknown command " + Quote(first));
}

// An empty result means that a command is left to be carried out; a reply means that the caller
// just prints it and exits with its status.
std::optional<Reply> ImmediateReply(const Expected<Invocation>& parsed)
{
    // Must come before value() is read below, as a failed parse has only a message.
    if (!parsed.ok())
        return Reply{StatusOf(ExitCode::Usage), {},
            ErrorLine(parsed.message()) + "Try 'velmora --help' for more information.\n"};
    const Invocation& invocation = parsed.value();
    if (invocation.command == Command::Help || invocation.command == Command::Version)
        return Reply{StatusOf(ExitCode::Done), invocation.text, {}};
    return std::nullopt;
}

std::string ErrorLine(std::string_view message)
{
    // Adds the newline itself, so messages are passed without one.
    return std::string(kProgramName) + ": " + std::string(message) + "\n";
}

}  // namespace velmora
