// The tokens a joiner keeps between runs: the host's welcome gives one, and
// joining the same host again with it gets the same walker back while it is
// free. One file in the user's state folder, lines "HOST PORT TOKEN", read
// and written by the owner only. Plain code: files, no platform.
#pragma once

#include <cstdint>
#include <string>

// The token kept for Host and Port, or empty.
std::string LoadJoinToken(const std::string& Folder, const std::string& Host, uint16_t Port);
// Keeps Token for Host and Port (empty: forgets it); false with Error.
bool SaveJoinToken(const std::string& Folder, const std::string& Host, uint16_t Port, const std::string& Token,
                   std::string& Error);
