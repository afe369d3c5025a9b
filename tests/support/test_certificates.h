// A throw-away test CA and a server certificate signed by it, made with the openssl command.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace trelvano::testing {

enum class CertificateFault {
    None,        // valid for two days, signed by the test CA, names as given
    Expired,     // signed by the test CA, but its validity ended before it began
    WrongName,   // signed by the test CA, names only "wrong-name.invalid"
    SelfSigned,  // the names as given, but signed by its own key instead of the test CA
};

struct CertificateRequest {
    std::vector<std::string> dnsNames = {"localhost"};
    std::vector<std::string> ipAddresses = {"127.0.0.1", "::1"};
    CertificateFault fault = CertificateFault::None;
};

// Owns a fresh temporary directory holding ca.pem, server.pem and server.key; the directory is
// removed with its owner.
class TestCertificates {
  public:
    static std::optional<TestCertificates> Generate(const CertificateRequest& request = {});

    TestCertificates(const TestCertificates&) = delete;
    TestCertificates& operator=(const TestCertificates&) = delete;
    TestCertificates(TestCertificates&& other) noexcept;
    TestCertificates& operator=(TestCertificates&& other) noexcept;
    ~TestCertificates();

    const std::string& directory() const { return directory_; }
    std::string caFile() const { return directory_ + "/ca.pem"; }
    std::string certFile() const { return directory_ + "/server.pem"; }
    std::string keyFile() const { return directory_ + "/server.key"; }

  private:
    explicit TestCertificates(std::string directory) : directory_(std::move(directory)) {}
    void Remove() noexcept;

    std::string directory_;
};

}  // namespace trelvano::testing
