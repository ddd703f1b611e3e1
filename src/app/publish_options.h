#pragma once

#include <memory>
#include <string>

struct CommandLine;
class Publisher;
class RemoteMeterDriver;

// The publisher that --publish and its options ask for, not yet connected; nothing when there is
// no --publish. Sets error (and returns nothing) when the options cannot be used, as a password
// file that cannot be read.
std::unique_ptr<Publisher> CreatePublisher(const CommandLine& commandLine, std::string& error);

// The meter that --port mqtt[s]://HOST/PREFIX/SERIAL names, subscribed at its broker with the
// password and TLS options of --publish; nothing when --port names no broker. Sets error (and
// returns nothing) when the options cannot be used.
std::unique_ptr<RemoteMeterDriver> CreateRemoteMeter(const CommandLine& commandLine,
                                                     std::string& error);
