#pragma once

#include <QOpenGLBuffer>
#include <QOpenGLFunctions>

#include "Player/PlayView.h"

class QOpenGLShaderProgram;
class QOpenGLTexture;

// The drawing view: uploads the planes of planar 4:2:0 or NV12 pictures into textures at paint time and turns them
// into RGB in the fragment shader.
class PlayGL : public PlayView, protected QOpenGLFunctions {
    Q_OBJECT
public:
    PlayGL(const QString &deviceId, int cameraId, QWidget *parent = nullptr);
    ~PlayGL() override;

    // Re-specifies the textures with one picture's planes, packed at width bytes a row (Y, UV) or width / 2 (U, V);
    // v is unused for NV12 (u is then the interleaved plane). The view's context must be current.
    void uploadPlanes(int format, int width, int height, const unsigned char *y, const unsigned char *u,
                      const unsigned char *v);

public slots:
    void onRefreshYuv(std::shared_ptr<WVideoFrame> videoFrame, long timeStamp) override;

protected:
    void initializeGL() override;
    void paintGL() override;

private:
    void releaseGL();

    QOpenGLShaderProgram *m_program = nullptr;
    QOpenGLBuffer m_vertexBuffer;
    int m_samplerY = -1;
    int m_samplerU = -1;
    int m_samplerV = -1;
    int m_samplerUV = -1;
    QOpenGLTexture *m_textureY = nullptr;
    QOpenGLTexture *m_textureU = nullptr;
    QOpenGLTexture *m_textureV = nullptr;
    QOpenGLTexture *m_textureUV = nullptr;
    GLuint m_idY = 0;
    GLuint m_idU = 0;
    GLuint m_idV = 0;
    GLuint m_idUV = 0;
    QSize m_textureSizes[4];  // storage of each texture: Y, U, V, UV
    QMetaObject::Connection m_contextGone;
};
