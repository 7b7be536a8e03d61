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
                std::rethrow_exception(error);
            }
            catch (const std::exception& e)
            {
                message += e.what();
            }
            catch (...)
            {
                message += "unknown error";
            }
            m_Log.LogError(message);
        },
        camera);
}
} // namespace tavrin::compositing
