// Parsing the command line.
#include "app/command_line.h"

#include "net/net_game.h"
#include "platform/platform.h"

// Turns the argument list into one TCommandLine, and builds the help text around the default port
// and the platform's folder separator. The parser stores values in a single pass and stops at the
// first argument it cannot take. Rules about combinations wait until the pass is over, so the
// order of the options does not matter to them. Nothing is printed or opened here: a failure comes
// back as Action Error with its text in Message, for the caller to act on.
std::string UsageText()
{
    return "usage: quandor [MAP]\n"
           "       quandor --record FILE [MAP]\n"
           "       quandor --play FILE\n"
           "       quandor --timedemo FILE\n"
           "       quandor --host [ADDRESS:PORT | PORT] [--no-port-mapping] [--record FILE] [MAP]\n"
           "       quandor --join HOST[:PORT] [--record FILE]\n"
           "       quandor --help | --version\n"
           "\n"
           "  MAP              play this map file instead of the one Maps" + std::string(1, PlatFolderSeparator()) +
           "MapFile.txt names\n"
           "  --record FILE    play as usual and record the game as a demo in FILE\n"
           "  --play FILE      play the demo in FILE back (Esc ends it)\n"
           "  --timedemo FILE  play the demo as fast as frames can be drawn and print the frame rate\n"
           "  --host           host a network game on port " + std::to_string(NetDefaultPort) +
           " (TCP and UDP), or the PORT given;\n"
           "                   it listens on every interface, or on the ADDRESS given, and asks\n"
           "                   the router (NAT-PMP, then UPnP) to forward the port to it\n"
           "  --no-port-mapping\n"
           "                   host without asking the router\n"
           "  --join HOST      join the network game hosted on HOST (port " + std::to_string(NetDefaultPort) +
           " unless given)\n"
           "  --help           show this text\n"
           "  --version        show the program's version\n";
}

TCommandLine ParseCommandLine(const std::vector<std::string>& Args)
{
    TCommandLine c;
    // Starting again from a fresh TCommandLine keeps half-filled options out of a failed result.
    // The message is built before c is cleared, so it may quote c.Map.
    auto fail = [&](const std::string& message) {
        c = TCommandLine{};
        c.Action = TCommandLine::Error;
        c.Message = message;
        return c;
    };
    bool optionsEnded = false;
    // Only noted during the pass, so a bad argument after --help is still an error.
    bool help = false, version = false;
    for (size_t i = 0; i < Args.size(); ++i) {
        const std::string& a = Args[i];
        if (optionsEnded || a.empty() || a[0] != '-' || a == "-") {
            if (!c.Map.empty())
                return fail("more than one map: '" + c.Map + "' and '" + a + "'");
            c.Map = a;
            continue;
        }
        if (a == "--") {
            optionsEnded = true;
            continue;
        }
        if (a == "--help" || a == "-h") {
            help = true;
            continue;
        }
        if (a == "--version") {
            version = true;
            continue;
        }
        if (a == "--no-port-mapping") {
            c.PortMapping = false;
            continue;
        }
        // The first '=' splits, so "--record=a=b" gives the value "a=b". hasValue is kept apart
        // from value so that "--record=" counts as an empty value and does not swallow the next
        // argument.
        std::string name = a, value;
        bool hasValue = false;
        const size_t eq = a.find('=');
        if (a.rfind("--", 0) == 0 && eq != std::string::npos) {
            name = a.substr(0, eq);
            value = a.substr(eq + 1);
            hasValue = true;
        }
        if (name == "--host" || name == "--join") {
            const bool host = name == "--host";
            // Host needs its own flag because HostAddress may stay empty; a join that was accepted
            // always leaves JoinHost filled.
            if (host ? c.Host : !c.JoinHost.empty())
                return fail("option '" + name + "' given twice");
            // --host takes the next argument only when it looks like an
            // address with a port, or a port; anything else is the map.
            if (!hasValue && i + 1 < Args.size() &&
                (!host || Args[i + 1].find(':') != std::string::npos ||
                 (!Args[i + 1].empty() && Args[i + 1].find_first_not_of("0123456789") == std::string::npos))) {
                // "--host 4000 a.txt" takes 4000 as the port, while "--host a.txt" leaves the name
                // for the next turn of the loop. A map whose name is all digits needs "--" before
                // it here.
                value = Args[++i];
                hasValue = true;
            }
            if (host) {
                c.Host = true;
                if (hasValue && !ParseNetAddress(value, true, c.HostAddress, c.HostPort))
                    return fail("option '--host' needs ADDRESS:PORT or PORT, not '" + value + "'");
                if (!hasValue)
                    c.HostPort = NetDefaultPort;
            } else {
                // --join takes the next argument whatever it is, so in "--join --record f" the
                // value is "--record", and the leading dash exposes the absent host.
                if (!hasValue || value.empty() || value[0] == '-')
                    return fail("option '--join' needs the host's address");
                if (!ParseNetAddress(value, false, c.JoinHost, c.JoinPort) || c.JoinHost.empty())
                    return fail("option '--join' needs HOST or HOST:PORT, not '" + value + "'");
            }
            continue;
        }
        // The three file options differ only in the field they fill, so they share the checks
        // below through this pointer.
        std::string* slot = name == "--record" ? &c.Record
                            : name == "--play" ? &c.Play
                            : name == "--timedemo" ? &c.Timedemo
                                                   : nullptr;
        if (!slot)
            return fail("unknown option '" + a + "'");
        if (!hasValue) {
            if (i + 1 >= Args.size())
                return fail("option '" + name + "' needs a file");
            value = Args[++i];
        }
        // An empty field means "not given" to the duplicate test and to the demo count after the
        // loop, so an empty name cannot be stored.
        if (value.empty())
            return fail("option '" + name + "' needs a file");
        if (!slot->empty())
            return fail("option '" + name + "' given twice");
        *slot = value;
    }
    // Answered before the combination rules, so "--help --no-port-mapping" shows the help; --help
    // also wins over --version.
    if (help) {
        c.Action = TCommandLine::Help;
        return c;
    }
    if (version) {
        c.Action = TCommandLine::Version;
        return c;
    }
    // Each test adds 0 or 1: --record with --play gives 1 + 1 + 0 = 2 and is refused.
    const int demos = !c.Record.empty() + !c.Play.empty() + !c.Timedemo.empty();
    if (demos > 1)
        return fail("only one of --record, --play and --timedemo at a time");
    if (c.Host && !c.JoinHost.empty())
        return fail("only one of --host and --join at a time");
    if (!c.PortMapping && !c.Host)
        return fail("--no-port-mapping goes with --host");
    // Record is absent from this test because a network game can be recorded by either side.
    if ((c.Host || !c.JoinHost.empty()) && (!c.Play.empty() || !c.Timedemo.empty()))
        return fail("a demo plays alone: no --host or --join with --play or --timedemo");
    if (!c.JoinHost.empty() && !c.Map.empty())
        return fail("a joiner plays the host's map: no MAP with --join");
    if ((!c.Play.empty() || !c.Timedemo.empty()) && !c.Map.empty())
        return fail("a demo carries its own map: no MAP with --play or --timedemo");
    return c;
}
