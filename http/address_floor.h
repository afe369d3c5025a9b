// Media never steps from the public network to the local one: once a chain of connections
// reached a public address, no later connection of it goes to a loopback, link-local or private
// address, whatever a redirect, a mirror or a DNS answer says. The check is made on the address
// actually connected, so a name that resolves to a local address cannot get around it.
#pragma once

#include <atomic>
#include <string>
#include <vector>

namespace trelvano {

// Whether a numeric address (IPv4 or IPv6 text, as libcurl reports it) is on the local side:
// unspecified, loopback, link-local, private (RFC 1918, unique-local IPv6, shared CGNAT space)
// or a benchmarking network. Text that is no address counts as local.
bool IsLocalAddress(const std::string& address);

// The floor of every request of a pool or a saver. A request that begins on the local side
// (the service double, a proxy on this machine or the LAN) raises nothing; the first that begins
// at a public address raises it, and from then on no request goes to a local address at all,
// so that a mirror after a public one is held to it too.
class AddressFloor {
  public:
    // `takenAsPublic`: addresses taken as public though they are local, so that tests, which
    // may only use loopback, can stand a public server on 127.0.0.2. Empty in the program.
    explicit AddressFloor(std::vector<std::string> takenAsPublic = {});

    bool IsPublic(const std::string& address) const;
    void Raise() { raised_.store(true); }
    bool Raised() const { return raised_.load(); }

  private:
    const std::vector<std::string> takenAsPublic_;
    std::atomic<bool> raised_{false};
};

// One request and its redirects. Its first address sets its class: a request that began at a
// public address never reaches a local one, and raises the floor for the requests after it.
// Used by one thread at a time.
class AddressChain {
  public:
    explicit AddressChain(AddressFloor* floor = nullptr) : floor_(floor) {}

    // True when a connection to `address` may be made, or a request sent over one.
    bool Admit(const std::string& address);

  private:
    AddressFloor* floor_;
    bool begun_ = false;
    bool beganPublic_ = false;
};

}  // namespace trelvano
