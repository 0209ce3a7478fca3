#pragma once
// When the bulk progress window repaints during a long edit of many rows: at
// the first step, at the last, and otherwise once the count has grown by a
// fiftieth of the total, so a run paints about 50 times however long it is.

namespace qv::manager {

class BulkPaintThrottle {
public:
    // A negative total counts as 0 (no total: the bar just runs).
    explicit BulkPaintThrottle(long total) : m_total(total < 0 ? 0 : total) {}

    long total() const { return m_total; }
    // The bar's value for a count done: at most the total.
    long bar_value(long done) const { return done > m_total ? m_total : done; }

    // True when this step paints; remembers the count it painted at.
    bool should_paint(long done) {
        const long every = m_total / 50 > 1 ? m_total / 50 : 1;
        const bool paint = done <= 1 || done >= m_total || done - m_last_painted >= every;
        if (paint) m_last_painted = done;
        return paint;
    }
    long last_painted() const { return m_last_painted; }

private:
    long m_total;
    long m_last_painted = 0;
};

}  // namespace qv::manager
