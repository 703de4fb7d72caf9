#ifdef GL_ES
precision mediump float;
#endif
varying vec2 textureOut;
uniform sampler2D tex_y;
uniform sampler2D tex_u;
uniform sampler2D tex_v;
uniform sampler2D tex_uv;
uniform int format;

void main(void)
{
    vec3 yuv;
    if (format == 0) {
        yuv.x = texture2D(tex_y, textureOut).r;
        yuv.y = texture2D(tex_u, textureOut).r - 0.5;
        yuv.z = texture2D(tex_v, textureOut).r - 0.5;
    } else {
        yuv.x = texture2D(tex_y, textureOut).r;
        yuv.y = texture2D(tex_uv, textureOut).r - 0.5;
        yuv.z = texture2D(tex_uv, textureOut).g - 0.5;
    }
    vec3 rgb = mat3(1.0, 1.0, 1.0,
                    0.0, -0.39465, 2.03211,
                    1.13983, -0.58060, 0.0) * yuv;
    gl_FragColor = vec4(rgb, 1.0);
}
