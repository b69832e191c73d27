/*
 * Serves the page over the custom scheme. register_page_scheme declares it to the engine, which
 * must happen before the application object exists. The handler, installed on a profile, answers
 * each GET for host "localhost" by passing the URL's path and its stored policy to serve_asset.
 * Any other request fails as denied, and a path with nothing stored fails as not found.
 */
#include "src/shell/web/asset_scheme.h"

#include <QBuffer>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>

#include "src/shell/web/page_assets.h"

namespace mirel_desktop_lib::shell::web {

void register_page_scheme()
{
    QWebEngineUrlScheme scheme(kPageScheme);
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::CorsEnabled);
    QWebEngineUrlScheme::registerScheme(scheme);
}

AssetSchemeHandler::AssetSchemeHandler(AssetSet assets, std::string policy, QObject* parent)
    : QWebEngineUrlSchemeHandler(parent)
    , assets_(std::move(assets))
    , policy_(std::move(policy))
{
}

void AssetSchemeHandler::requestStarted(QWebEngineUrlRequestJob* job)
{
    const QUrl url = job->requestUrl();
    if (job->requestMethod() != "GET" || url.host() != "localhost") {
        job->fail(QWebEngineUrlRequestJob::RequestDenied);
        return;
    }
    auto asset = serve_asset(assets_, url.path().toStdString(), policy_);
    if (!asset) {
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    // The buffer's parent is the job, so Qt deletes it with the job and the body stays readable
    // for as long as the reply is.
    auto* body = new QBuffer(job);
    body->setData(QByteArray::fromStdString(asset->bytes));
    body->open(QIODevice::ReadOnly);
    job->reply(QByteArray::fromStdString(asset->mimeType), body);
}

} // namespace mirel_desktop_lib::shell::web
