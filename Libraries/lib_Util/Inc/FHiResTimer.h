// A stopwatch in seconds, for timing stages and time slices.
#pragma once

class FHiResTimer
{
public:
    using Clock = double (*)();

    // A cleared stopwatch on the system's monotonic clock, or on `clock`
    // (seconds as a double) when one is given.
    explicit FHiResTimer(Clock clock = nullptr);
    ~FHiResTimer();

    FHiResTimer(const FHiResTimer&) = delete;
    FHiResTimer& operator=(const FHiResTimer&) = delete;

    // Start, stop and total 0, no intervals, not running.
    void Clear();
    // Starts an interval; ignored while running.
    void Start();
    // Ends the running interval and adds it to the total; ignored when stopped.
    void Stop();
    // Now minus the start time (also when stopped).
    double Elapsed() const;
    // The length of the last completed interval; 0 while an interval runs.
    double Interval() const;
    // The total of the completed intervals, plus Elapsed() while running.
    double Total() const;
    // Completed intervals per second of total time; 0 when either is 0.
    double ClickFreq() const;
    // The resolution the stopwatch promises, in seconds.
    static double Accuracy();

private:
    struct State;
    State* m_pState;
};
