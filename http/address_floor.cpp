// The address classes behind AddressFloor.
#include "http/address_floor.h"

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <cstdint>

namespace trelvano {
namespace {

// Sorts numeric addresses into local and public, and decides for a chain of connections whether
// the next one may be made. Admit asks the floor, which relies on IsLocalAddress and the tests for
// each address family. The first address given to a chain fixes its class, so Admit must see
// addresses in connection order. A chain that begins public raises a flag in the floor, which
// affects every chain sharing it.
struct Block {
    std::uint32_t base;
    int bits;
};

// IPv4 blocks on the local side of the network.
constexpr std::array<Block, 9> kLocalV4 = {{
    {0x00000000, 8},   // "this network"
    {0x0a000000, 8},   // private
    {0x64400000, 10},  // shared address space (carrier-grade NAT)
    {0x7f000000, 8},   // loopback
    {0xa9fe0000, 16},  // link-local
    {0xac100000, 12},  // private
    {0xc0a80000, 16},  // private
    {0xc6120000, 15},  // benchmarking
    {0xe0000000, 3},   // multicast and reserved, up to the broadcast address
}};

bool IsLocalV4(std::uint32_t address) {
    return std::any_of(kLocalV4.begin(), kLocalV4.end(), [address](const Block& block) {
        const std::uint32_t mask = ~std::uint32_t{0} << (32 - block.bits);
        return (address & mask) == block.base;
    });
}

bool IsLocalV6(const in6_addr& address) {
    const std::uint8_t* b = address.s6_addr;
    const bool zeroHead = std::all_of(b, b + 10, [](std::uint8_t byte) { return byte == 0; });
    if (zeroHead && b[10] == 0xff && b[11] == 0xff) {  // an IPv4 address written as IPv6
        return IsLocalV4(static_cast<std::uint32_t>(b[12]) << 24 |
                         static_cast<std::uint32_t>(b[13]) << 16 |
                         static_cast<std::uint32_t>(b[14]) << 8 | b[15]);
    }
    const bool zeroUpTo15 =
        zeroHead && std::all_of(b + 10, b + 15, [](std::uint8_t byte) { return byte == 0; });
    const bool unspecifiedOrLoopback = zeroUpTo15 && b[15] <= 1;
    // Masking off the lowest bit matches both 0xfc and 0xfd, the whole of fc00::/7.
    const bool uniqueLocal = (b[0] & 0xfe) == 0xfc;
    // Only the top two bits of the second byte count, which covers fe80 to febf.
    const bool linkLocal = b[0] == 0xfe && (b[1] & 0xc0) == 0x80;
    const bool multicast = b[0] == 0xff;
    return unspecifiedOrLoopback || uniqueLocal || linkLocal || multicast;
}

}  // namespace

bool IsLocalAddress(const std::string& address) {
    in_addr v4{};
    if (inet_pton(AF_INET, address.c_str(), &v4) == 1) {
        // inet_pton stores network byte order, while the block table is written in host order.
        return IsLocalV4(ntohl(v4.s_addr));
    }
    in6_addr v6{};
    if (inet_pton(AF_INET6, address.c_str(), &v6) == 1) {
        return IsLocalV6(v6);
    }
    return true;
}

AddressFloor::AddressFloor(std::vector<std::string> takenAsPublic)
    : takenAsPublic_(std::move(takenAsPublic)) {}

bool AddressFloor::IsPublic(const std::string& address) const {
    // The exceptions are compared as text, so an address must be spelled exactly as it was listed.
    return !IsLocalAddress(address) ||
           std::find(takenAsPublic_.begin(), takenAsPublic_.end(), address) != takenAsPublic_.end();
}

bool AddressChain::Admit(const std::string& address) {
    if (floor_ == nullptr) {
        return true;
    }
    const bool isPublic = floor_->IsPublic(address);
    // Later addresses never change the class, even when the first one was refused.
    if (!begun_) {
        begun_ = true;
        beganPublic_ = isPublic;
        if (isPublic) {
            floor_->Raise();
        }
    }
    // A local address passes only while the chain's class is local and the floor is down. Another
    // chain can raise the floor midway, and this chain's next local address is then refused.
    return isPublic || (!beganPublic_ && !floor_->Raised());
}

}  // namespace trelvano
