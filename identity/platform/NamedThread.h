#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace tarvo::ryx::internal {

namespace debugging {

// Names the calling thread and returns the name it had before. The OS keeps
// 15 bytes: the name is cut to them; an empty name gives the SDK's thread
// prefix and the thread's id, cut the same way.
std::string SetThreadName(std::string name);
// Sets exactly name (cut to what the OS keeps); the result is not looked at.
void ResetThreadName(std::string name);
// The calling thread's name as the OS reports it.
std::string GetThreadName();

}  // namespace debugging

// Runs work on a new detached thread that carries name while work runs and
// its previous name afterwards. An exception that work lets escape is
// dropped there. std::system_error when no thread can be made.
void StartDetachedNamedThread(std::function<void()> work, std::string name);

// The system's id of the calling thread.
uint64_t GetCurrentThreadSystemId();

}  // namespace tarvo::ryx::internal
