// Signing and checking a drive file against plain EVP SHA-1 of the same bytes.
// Usage: sign_bench [file] [MiB]; without a file, a file of that size (default 1024 MiB) is
// made in the temporary folder and removed afterwards. The file is read once before timing,
// so every pass reads it from the page cache.

#include "credentials/CertBasedEncryption.h"
#include "credentials/CertificateProfile.h"
#include "mainwindow/pki/DriveSignature.h"

#include <QDateTime>
#include <QDir>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace {

double Seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

bool MakeFile(const std::string& path, int64_t mib)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    std::vector<unsigned char> block(1 << 20);
    RAND_bytes(block.data(), static_cast<int>(block.size()));
    for (int64_t i = 0; i < mib; ++i) {
        block[i % block.size()] ^= 1;
        if (::write(fd, block.data(), block.size()) != static_cast<ssize_t>(block.size())) {
            ::close(fd);
            return false;
        }
    }
    return ::close(fd) == 0;
}

// EVP SHA-1 over the mapped file: the reference the drive digest is measured against.
double EvpSha1(const std::string& path, int64_t start)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    ::fstat(fd, &st);
    // Mapped and faulted in before the clock starts: the reference is the hash alone.
    void* map = ::mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_SHARED | MAP_POPULATE, fd, 0);
    const auto t = std::chrono::steady_clock::now();
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(static_cast<const unsigned char*>(map) + start, static_cast<size_t>(st.st_size - start), digest, &length,
        EVP_sha1(), nullptr);
    const double seconds = Seconds(t);
    ::munmap(map, static_cast<size_t>(st.st_size));
    ::close(fd);
    return seconds;
}

} // namespace

int main(int argc, char** argv)
{
    const int64_t mib = argc > 2 ? std::stoll(argv[2]) : 1024;
    std::string path = argc > 1 ? argv[1] : QDir::tempPath().toStdString() + "/vmq_sign_bench.vmq";
    const bool own = argc <= 1;
    if (own && !MakeFile(path, mib)) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        return 1;
    }
    std::string digest;
    vmq::DriveSignature::DigestText(path, vmq::DriveSignature::kHeaderBytes, digest); // into the page cache

    auto cert = vmq::CertificateProfile::Make({ "", "Bench", "", "DE", "", "", "", "", "" }, 1024,
        QDateTime::currentDateTimeUtc());
    double best[3] = { 1e9, 1e9, 1e9 };
    for (int pass = 0; pass < 3; ++pass) {
        best[0] = std::min(best[0], EvpSha1(path, vmq::DriveSignature::kHeaderBytes));

        auto t = std::chrono::steady_clock::now();
        std::string signature;
        vmq::DriveSignature::DigestText(path, vmq::DriveSignature::kHeaderBytes, digest);
        vmq::SignTextWithCertificate(cert.get(), digest, false, signature, false);
        best[1] = std::min(best[1], Seconds(t));

        t = std::chrono::steady_clock::now();
        vmq::DriveSignature::DigestText(path, vmq::DriveSignature::kHeaderBytes, digest);
        const bool valid = vmq::VerifyTextSignature(cert.get(), digest, signature);
        best[2] = std::min(best[2], Seconds(t));
        if (!valid) {
            std::fprintf(stderr, "signature did not verify\n");
            return 1;
        }
    }
    const double mb = static_cast<double>(mib);
    std::printf("file: %s, %lld MiB (best of 3, page cache warm)\n", path.c_str(), static_cast<long long>(mib));
    std::printf("EVP SHA-1 of the bytes : %7.3f s  %8.1f MiB/s\n", best[0], mb / best[0]);
    std::printf("sign (digest + CMS)    : %7.3f s  %8.1f MiB/s  ratio %.3f\n", best[1], mb / best[1], best[0] / best[1]);
    std::printf("check (digest + verify): %7.3f s  %8.1f MiB/s  ratio %.3f\n", best[2], mb / best[2], best[0] / best[2]);
    std::printf("goal: ratio >= 0.9\n");
    if (own)
        ::unlink(path.c_str());
    return 0;
}
