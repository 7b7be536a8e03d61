#pragma once
// For the threaded client's source files only: forward one operation to the
// command writer when serialising, else to the real device.
#define CLIENT_FORWARD(call) \
    do                       \
    {                        \
        if (m_Serialize)     \
            m_Writer->call;  \
        else                 \
            m_Real->call;    \
    } while (0)
