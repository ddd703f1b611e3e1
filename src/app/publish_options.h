#pragma once

#include <memory>
#include <string>

struct CommandLine;
class Publisher;

// The publisher that --publish and its options ask for, not yet connected; nothing when there is
// no --publish. Sets error (and returns nothing) when the options cannot be used, as a password
// file that cannot be read.
std::unique_ptr<Publisher> CreatePublisher(const CommandLine& commandLine, std::string& error);
