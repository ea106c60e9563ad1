// Crossover sides designed into single-precision sections, checked against scipy.signal: the
// cascade's response must match the reference filter's at five frequencies around the cutoff.
// The references are scipy 1.10's butter, bessel (norm "mag" or "phase"), cheby1 and cheby2 with
// fs and output="sos", and a Linkwitz-Riley side as the Butterworth sections twice; the values are
// sosfreqz at cutoff / 4, / 2, x 1, x 2 and x 4.
#include <array>
#include <complex>
#include <numbers>

#include <gtest/gtest.h>

#include <dsp_protocol/profile/derived_sections.hpp>

namespace dsp_protocol::profile {
namespace {

using Response = std::array<std::complex<double>, 5>;

// One row of the table: shape, slope, side, rate and frequency say what to design, and the last
// two fields hold what the design must come to.
struct ReferenceCase {
    CrossoverShape shape;
    Slope slope;
    CrossoverSide side;
    SamplingRate rate;
    std::uint32_t frequency;  // tenths of a hertz
    // Not simply half the slope's order. A Linkwitz-Riley side runs its Butterworth sections
    // twice, so its Order4 takes four where a Butterworth Order4 takes two, and an odd order
    // rounds up: the Bessel Order5 takes three.
    std::size_t sections;
    // In rising frequency, in the same order as `multiples` in the test, which pairs the two by
    // index.
    Response response;
};

// H(e^jw) of the cascade, in double precision from the stored floats.
std::complex<double> cascade_response(const std::vector<Section>& sections, double hz,
                                      double rate_hz) {
    // One sample of delay at this frequency: 1234.5 Hz at 96 kHz turns the phase by -0.0808
    // radians. A positive angle would give the conjugate response, which has the right magnitude
    // but the wrong phase.
    const std::complex<double> z1 = std::polar(1.0, -2.0 * std::numbers::pi * hz / rate_hz);
    const std::complex<double> z2 = z1 * z1;
    std::complex<double> h{1.0, 0.0};
    // The operators of std::complex<double> take double scalars, so each float is widened first.
    // Widening is exact and adds no rounding of its own.
    const auto wide = [](float value) { return static_cast<double>(value); };
    for (const Section& s : sections) {
        // The denominator's leading 1 is not stored, and a1 and a2 are added, so coefficients kept
        // with the opposite feedback sign would give another response.
        h *= (wide(s.b0) + wide(s.b1) * z1 + wide(s.b2) * z2) /
             (1.0 + wide(s.a1) * z1 + wide(s.a2) * z2);
    }
    return h;
}

// The third value of a row can be checked by hand, since it lies at the cutoff. Its magnitude is
// 0.7071 for Butterworth and the magnitude Bessel, 0.5 for Linkwitz-Riley, 0.841 for
// Chebyshev1{150} (1.5 dB down) and 0.01 for Chebyshev2{400} (40 dB down). The phase Bessel is at
// about 0.36 there.
const ReferenceCase reference_cases[] = {
    {Butterworth{},
     Slope::Order4,
     CrossoverSide::LowPass,
     SamplingRate::Sr96,
     12345,
     2,
     {{{0.790715564777, -0.612171298917},
       {0.20872852995, -0.975988722924},
       {-0.707106781187, 3.96436868853e-15},
       {0.01307137265, 0.0605789960736},
       {0.00300077806735, 0.00229858916641}}}},
    {Butterworth{},
     Slope::Order1,
     CrossoverSide::HighPass,
     SamplingRate::Sr192,
     8000,
     1,
     {{{0.0588176004678, 0.23528300054},
       {0.199986291883, 0.399989718545},
       {0.5, 0.5},
       {0.800054836459, 0.399958866782},
       {0.941271326893, 0.235116175671}}}},
    {LinkwitzRiley{},
     Slope::Order2,
     CrossoverSide::HighPass,
     SamplingRate::Sr96,
     25000,
     2,
     {{{0.00290176806064, -0.0025434883842},
       {0.00360103102061, -0.0583423138627},
       {-0.5, 1.42064717106e-15},
       {0.065966858876, 0.940341702761},
       {0.764801713541, 0.638986927949}}}},
    {LinkwitzRiley{},
     Slope::Order4,
     CrossoverSide::LowPass,
     SamplingRate::Sr192,
     12345,
     4,
     {{{0.2499800145, -0.968235253741},
       {-0.909349072568, -0.406600052496},
       {0.5, -5.63154202472e-14},
       {-0.00353915138001, 0.00158634764813},
       {3.78988237154e-06, 1.45248583707e-05}}}},
    {Bessel{Normalisation::Magnitude},
     Slope::Order3,
     CrossoverSide::LowPass,
     SamplingRate::Sr96,
     20000,
     2,
     {{{0.888116957575, -0.416295971418},
       {0.59101675611, -0.710105216197},
       {-0.11647709323, -0.697447551256},
       {-0.245949359893, -0.0373000530078},
       {-0.0284280780625, 0.0253340643594}}}},
    {Bessel{Normalisation::Phase},
     Slope::Order5,
     CrossoverSide::HighPass,
     SamplingRate::Sr96,
     12345,
     3,
     {{{0.000772798806711, 0.000541164477959},
       {0.0247147128899, -0.0102709043552},
       {-0.269727239496, -0.2391537392},
       {-0.307446218129, 0.739494389278},
       {0.531220502911, 0.785255529188}}}},
    {Chebyshev1{150},
     Slope::Order6,
     CrossoverSide::LowPass,
     SamplingRate::Sr96,
     12345,
     3,
     {{{0.258401554792, -0.965381065807},
       {-0.768021889593, -0.343640182037},
       {0.578765944305, -0.610717419185},
       {-0.00103202175019, -0.000482979440663},
       {-1.21755438127e-05, -2.48688483329e-06}}}},
    {Chebyshev1{1},
     Slope::Order2,
     CrossoverSide::HighPass,
     SamplingRate::Sr192,
     30000,
     1,
     {{{-0.166833708948, 0.531516690974},
       {0.553851577112, 0.769093268546},
       {0.903044433299, 0.426861588},
       {0.976692926988, 0.21328240665},
       {0.993529003101, 0.105480726096}}}},
    {Chebyshev2{400},
     Slope::Order4,
     CrossoverSide::LowPass,
     SamplingRate::Sr96,
     12345,
     2,
     {{{0.356637068095, -0.93280173759},
       {-0.688068131788, -0.110923948679},
       {0.00166066701508, 0.00986114522077},
       {-0.00386102302482, -0.00312544291092},
       {0.00508333357259, 0.00177419781579}}}},
    {Chebyshev2{1200},
     Slope::Order8,
     CrossoverSide::HighPass,
     SamplingRate::Sr192,
     50000,
     4,
     {{{-3.95265404259e-07, 1.73459865195e-07},
       {-3.42214523847e-07, 3.73654555907e-07},
       {-1.0599157797e-07, -9.9436702751e-07},
       {-0.0185113547739, 0.00762826369011},
       {-0.570308723845, -0.815136442996}}}},
};

TEST(CrossoverReference, CascadeMatchesScipyAroundTheCutoff) {
    constexpr std::array<double, 5> multiples{0.25, 0.5, 1.0, 2.0, 4.0};
    for (const ReferenceCase& c : reference_cases) {
        const CrossoverFilter filter{true, c.shape, c.slope, c.frequency};
        // Names the row in a failure message, as the loop runs them all in one test. int{} makes
        // the index print as a number even if its type is a character-sized integer.
        SCOPED_TRACE(::testing::Message()
                     << "shape " << c.shape.index() << ", slope " << int{slope_index(c.slope)}
                     << ", frequency " << c.frequency);
        const auto sections = design_crossover_sections(filter, c.rate, c.side);
        // Stops the whole test, later rows included, because the result is dereferenced from here
        // on.
        ASSERT_TRUE(sections);
        EXPECT_EQ(sections->size(), c.sections);
        EXPECT_EQ(sections->size(), section_count(filter));
        // Knows two rates only: a row at a rate other than Sr96 or Sr192 would be evaluated as 96
        // kHz, so extend this with the table.
        const double rate_hz = c.rate == SamplingRate::Sr192 ? 192000.0 : 96000.0;
        for (std::size_t i = 0; i < multiples.size(); ++i) {
            // Tenths of a hertz become hertz before scaling: 12345 is 1234.5 Hz, and its first
            // point is 308.625 Hz.
            const double hz = c.frequency / 10.0 * multiples[i];
            const std::complex<double> expected = c.response[i];
            // The complex difference is compared, so a phase error or a flipped sign fails even
            // where the magnitude agrees. An expected magnitude of 1 allows 0.01, while one of
            // 4e-7 allows 1e-5.
            const std::complex<double> found = cascade_response(*sections, hz, rate_hz);
            // Relative within 1 %, or 1e-5 absolute deep in a stop band: what single-precision
            // coefficients leave of the double-precision design.
            EXPECT_LE(std::abs(found - expected), 1e-2 * std::max(std::abs(expected), 1e-3))
                << "at " << hz << " Hz: " << found << " against " << expected;
        }
    }
}

}  // namespace
}  // namespace dsp_protocol::profile
