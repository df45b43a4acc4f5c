// card_pin_bench: what one guess at a simulated card's PIN costs. Prints the time of one PIN
// derivation at the default cost (and at the older PBKDF2 cost for comparison), and of a right
// PIN given to the card (its verifier and its sealed data key). Each figure is the best of runs.
#include "CardApp.h"
#include "CardKeys.h"
#include "CardState.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr int kRuns = 5;

double bestSeconds(const std::function<void()>& run)
{
    double best = 1e9;
    for (int i = 0; i < kRuns; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        run();
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    return best;
}

} // namespace

int main()
{
    ::unsetenv("VMQ_CARD_PIN_COST");
    const std::string salt(16, 's');
    const bcsim::PinKdf current = bcsim::PinKdf::current();
    const double stretched = bestSeconds([&] { (void)bcsim::derivePinKey("4711", salt, current); });
    const double older = bestSeconds([&] { (void)bcsim::derivePinKey("4711", salt, bcsim::PinKdf()); });
    std::printf("one PIN derivation, %s: %.3f s\n", current.text().c_str(), stretched);
    std::printf("one PIN derivation, pbkdf2 (2,000 rounds, older files): %.4f s\n", older);

    bcsim::CardState card;
    if (!bcsim::initialiseKeys(card, "4711", "")) {
        std::fprintf(stderr, "cannot make a card\n");
        return 1;
    }
    const double verify = bestSeconds([&] {
        bcsim::Connection conn;
        conn.channel = true;
        std::string pin = "4711";
        pin.resize(100, '\0');
        std::vector<bcsim::Param> params { bcsim::Param { 4, pin, 100 } };
        bool changed = false;
        if (bcsim::runCommand(card, conn, 0x20, 0x0D, params, changed) != 0x9000)
            std::fprintf(stderr, "the PIN was refused\n");
    });
    std::printf("a right PIN given to the card (verifier and data key): %.3f s\n", verify);
    std::printf("a 4-digit PIN against a copied file, one core: %.0f min at most\n", 10000 * stretched / 60);
    return 0;
}
