/*
 * Turns a window program's arguments into one action, file or usage error, and words the complaint
 * about a long option that cannot be taken. The reader goes through the arguments from left to
 * right and returns at the first help, version or error, so later arguments are not looked at. A
 * long option it does not take goes to the wording function, which looks the name up again in an
 * option table and always answers with a text.
 */
#include "CommandLine.h"

#include <algorithm>
#include <vector>

const char WindowUsage[] =
    "usage: vantrel [FILE]\n"
    "Shows the functions a DLL (a PE/COFF image) exports by name, in a window,\n"
    "without loading or running it. FILE, when given, is listed at start, as\n"
    "Get functions lists the file it is given.\n"
    "\n"
    "  -h, --help     show this help and exit\n"
    "      --version  show the version and exit\n"
    "  --             end of options (before a FILE that starts with -)\n"
    "\n"
    "vantrel-exports lists the same rows in a terminal, for scripts.\n";

const char WindowVersion[] = "vantrel (Vantrel) 1.0\n";

std::string LongOptionProblem(std::string_view Word, std::span<const TLongOption> Options)
{
    // Word must start with "--", as the two dashes are skipped unchecked. In "--demangle=yes" the
    // '=' is at 10, so the name is the 8 characters from 2 on.
    const std::size_t Equals = Word.find('=');
    const std::string_view Name = Word.substr(2, Equals == std::string_view::npos ? std::string_view::npos : Equals - 2);
    const bool HasArgument = Equals != std::string_view::npos;
    const TLongOption* Exact = nullptr;
    std::vector<const TLongOption*> Prefixed;
    // An empty name, as in "--=x", would be a prefix of every option; it is kept out so that it
    // reads as unknown, not as ambiguous.
    for (const TLongOption& Option : Options) {
        if (Option.Name == Name)
            Exact = &Option;
        else if (!Name.empty() && Option.Name.starts_with(Name))
            Prefixed.push_back(&Option);
    }
    // From here a lone prefix counts as the full name, so "--vers=1" is answered with '--version'.
    if (!Exact && Prefixed.size() == 1)
        Exact = Prefixed.front();
    if (!Exact && Prefixed.size() > 1) {
        std::sort(Prefixed.begin(), Prefixed.end(),
                  [](const TLongOption* Left, const TLongOption* Right) { return Left->Name < Right->Name; });
        std::string Text = "option '--" + std::string(Name) + "' is ambiguous; possibilities:";
        for (const TLongOption* Option : Prefixed)
            Text += " '--" + std::string(Option->Name) + "'";
        return Text;
    }
    if (!Exact)
        return "unknown option '" + std::string(Word) + "'";
    const std::string Spelled = "'--" + std::string(Exact->Name) + "'";
    if (HasArgument && !Exact->TakesArgument)
        return "option " + Spelled + " doesn't allow an argument";
    if (!HasArgument && Exact->TakesArgument)
        return "--" + std::string(Exact->Name) + " needs an argument";
    // Nothing wrong with it as written: the caller refused it for another
    // reason of its own.
    return "unknown option '" + std::string(Word) + "'";
}

namespace {

// Serves only the wording of refusals: the reader below compares with "help" and "version" itself,
// so a new option has to be added in both places.
constexpr TLongOption WindowOptions[] = {{"help", false}, {"version", false}};

} // namespace

TWindowCommandLine ReadWindowCommandLine(int argc, const char* const* argv)
{
    using TAction = TWindowCommandLine::TAction;
    TWindowCommandLine Line;
    const auto Refuse = [&Line](std::string Problem) {
        Line.Action = TAction::UsageError;
        Line.Problem = std::move(Problem);
        return Line;
    };
    bool Files = false;  // past --: every argument is a file
    for (int Arg = 1; Arg < argc; ++Arg) {
        // A null argument reads as an empty word, which is refused below as an empty FILE.
        const std::string_view Word = argv[Arg] ? argv[Arg] : "";
        if (!Files && Word == "--") {
            Files = true;
            continue;
        }
        if (!Files && Word.starts_with("--")) {
            const std::string_view Name = Word.substr(2);
            if (Name.find('=') == std::string_view::npos && !Name.empty()) {
                if (std::string_view("help").starts_with(Name) && !std::string_view("version").starts_with(Name)) {
                    Line.Action = TAction::Help;
                    return Line;
                }
                if (std::string_view("version").starts_with(Name)) {
                    Line.Action = TAction::Version;
                    return Line;
                }
            }
            return Refuse(LongOptionProblem(Word, WindowOptions));
        }
        // "-" alone is a file name like any other: the window reads no
        // standard input.
        if (!Files && Word.size() > 1 && Word.front() == '-') {
            // Only the first letter counts: "-hx" asks for help, "-xh" is refused for its x.
            if (Word[1] == 'h') {
                Line.Action = TAction::Help;
                return Line;
            }
            return Refuse(std::string("unknown option '-") + Word[1] + "'");
        }
        // Must come before the next check, which takes an empty File to mean that none was given
        // yet.
        if (Word.empty())
            return Refuse("an empty FILE");
        if (!Line.File.empty())
            return Refuse("one FILE at most ('" + Line.File + "', then '" + std::string(Word) + "')");
        Line.File = Word;
    }
    return Line;
}
