/*
 * Passes a camera to the subscribed handlers and turns each exception the multicast reports into
 * one logged line.
 */
#include "MakeupScripts/Compositing/CameraCallbacks.h"

#include <exception>
#include <string>

namespace tavrin::compositing
{
void CameraCallbacks::Raise(const Callback& callback, Camera* camera)
{
    callback.RaiseEach(
        [this](std::exception_ptr error) {
            std::string message = "Camera callback failed: ";
            try
            {
                // An exception_ptr cannot be inspected directly; rethrowing it lets the catch
                // clauses choose the text by the exception's type.
                std::rethrow_exception(error);
            }
            catch (const std::exception& e)
            {
                message += e.what();
            }
            catch (...)
            {
                const std::string text = m_ErrorText != nullptr ? m_ErrorText(error) : std::string();
                message += text.empty() ? std::string("unknown error") : text;
            }
            m_Log.LogError(message);
        },
        camera);
}
} // namespace tavrin::compositing
