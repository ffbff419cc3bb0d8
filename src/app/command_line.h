// The program's command line: a map to play, or a demo to record, play back
// or time. Plain code.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct TCommandLine {
    enum TAction { Run, Help, Version, Error } Action = Run;
    std::string Map;       // a map file to play instead of the map list's
    std::string Record;    // --record FILE
    std::string Play;      // --play FILE
    std::string Timedemo;  // --timedemo FILE
    bool Host = false;     // --host [ADDRESS:PORT | PORT]
    std::string HostAddress;  // empty: every interface
    uint16_t HostPort = 0;
    bool PortMapping = true;  // the host asks the router to forward its port; --no-port-mapping
    std::string JoinHost;  // --join HOST[:PORT]
    uint16_t JoinPort = 0;
    std::string Message;   // what is wrong, for Error
};

// Parses the arguments after the program's name. "--" ends the options;
// "--opt=VALUE" is the same as "--opt VALUE".
TCommandLine ParseCommandLine(const std::vector<std::string>& Args);

// The usage text, ending in a newline.
std::string UsageText();
