// Services shared by the sensor modules: the hand-over of a raw-signal sensor's current data to
// its GPU-sensor client, which starts the client's job.
#pragma once

struct tGPUSensor;

// Trigger codes of Sensor_TriggerGPUSensor.
enum {
    SensorTrig_NotSent = 0,  // nothing sent (simulation time below 0)
    SensorTrig_Started = 1,  // data sent, job started
    SensorTrig_Busy = 2,     // the client is still busy with its last job
    SensorTrig_Overdue = 3,  // its last job is over the deadline
    SensorTrig_NoClient = 4, // no client, or it cannot take a job
    SensorTrig_NotSim = 5    // outside state Simulate
};

// Sends the data vector of the quantities the client subscribed to (its job trigger) and
// records the job start with the due and deadline cycles (simulation steps from now);
// *jobStartTime receives the client's (new or last) job start time. A trigger code above.
int Sensor_TriggerGPUSensor(tGPUSensor *gs, double *jobStartTime, int dueCycles,
                            int deadlineCycles);
