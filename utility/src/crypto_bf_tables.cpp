// The Blowfish start values are the fractional hexadecimal digits of pi, in order: 18 words of P-array, then the
// four S-boxes of 256 words. They are computed here once instead of being carried as a table of 1042 constants.
#include <algorithm>
#include <cstring>
#include <vector>

#include "crypto_internal.h"

namespace kesta {
namespace crypto {
namespace {

constexpr size_t kTableWords = sizeof(BfTables) / sizeof(uint32_t);
static_assert(kTableWords == 1042, "P-array and S-boxes are packed");
// Each series term truncates by at most one unit in the last word; a few thousand terms stay far below 2^64.
constexpr size_t kGuardWords = 3;

// Unsigned fixed point number: word 0 is the integer part, words 1..n the fraction, most significant first.
class Fixed {
public:
    explicit Fixed(size_t fraction_words) : w_(fraction_words + 1, 0) {}

    void SetInteger(uint32_t v) {
        std::fill(w_.begin(), w_.end(), 0);
        w_[0] = v;
    }

    // Divides in place; leading words known to be zero are skipped, which halves the cost of the series.
    void Divide(uint32_t d) {
        uint64_t rem = 0;
        for (size_t i = lead_; i < w_.size(); ++i) {
            const uint64_t cur = (rem << 32) | w_[i];
            w_[i] = static_cast<uint32_t>(cur / d);
            rem = cur % d;
        }
        while (lead_ < w_.size() && w_[lead_] == 0) ++lead_;
    }

    // this = src / d, keeping src.
    void SetQuotient(const Fixed &src, uint32_t d) {
        w_ = src.w_;
        lead_ = src.lead_;
        Divide(d);
    }

    void Add(const Fixed &o) {
        uint64_t carry = 0;
        for (size_t i = w_.size(); i-- > 0;) {
            const uint64_t sum = static_cast<uint64_t>(w_[i]) + o.w_[i] + carry;
            w_[i] = static_cast<uint32_t>(sum);
            carry = sum >> 32;
        }
        lead_ = 0;
    }

    void Subtract(const Fixed &o) {
        uint64_t borrow = 0;
        for (size_t i = w_.size(); i-- > 0;) {
            const uint64_t diff = static_cast<uint64_t>(w_[i]) - o.w_[i] - borrow;
            w_[i] = static_cast<uint32_t>(diff);
            borrow = (diff >> 32) & 1;
        }
        lead_ = 0;
    }

    void Multiply(uint32_t m) {
        uint64_t carry = 0;
        for (size_t i = w_.size(); i-- > 0;) {
            const uint64_t prod = static_cast<uint64_t>(w_[i]) * m + carry;
            w_[i] = static_cast<uint32_t>(prod);
            carry = prod >> 32;
        }
        lead_ = 0;
    }

    bool IsZero() const { return lead_ == w_.size(); }
    uint32_t Word(size_t i) const { return w_[i]; }

private:
    std::vector<uint32_t> w_;
    size_t lead_ = 0;
};

// arctan(1/k) = sum over n of (-1)^n / ((2n + 1) k^(2n + 1)).
Fixed ArctanInverse(uint32_t k, size_t fraction_words) {
    Fixed sum(fraction_words), power(fraction_words), term(fraction_words);
    power.SetInteger(1);
    power.Divide(k);
    const uint32_t k2 = k * k;
    for (uint32_t n = 0; !power.IsZero(); ++n) {
        term.SetQuotient(power, 2 * n + 1);
        if (n % 2 == 0) {
            sum.Add(term);
        } else {
            sum.Subtract(term);
        }
        power.Divide(k2);
    }
    return sum;
}

BfTables ComputeTables() {
    // Machin: pi = 16 arctan(1/5) - 4 arctan(1/239).
    const size_t words = kTableWords + kGuardWords;
    Fixed pi = ArctanInverse(5, words);
    pi.Multiply(16);
    Fixed b = ArctanInverse(239, words);
    b.Multiply(4);
    pi.Subtract(b);

    uint32_t flat[kTableWords];
    for (size_t i = 0; i < kTableWords; ++i) flat[i] = pi.Word(i + 1);
    BfTables t;
    std::memcpy(&t, flat, sizeof(t));
    return t;
}

}  // namespace

const BfTables &BfInitialTables() {
    static const BfTables tables = ComputeTables();
    return tables;
}

}  // namespace crypto
}  // namespace kesta
