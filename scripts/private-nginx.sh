# A private nginx for the scripts that show the window downloading: its own
# prefix in a scratch folder, loopback only, never the system's service.
# Source this file, then:
#   private_nginx_start DIR [HTTP_LINES] [SERVER_LINES]
#       serves DIR/www on a free port of 127.0.0.1 and sets NGINX_PORT and
#       NGINX_URL; HTTP_LINES go into the http block (a map, say),
#       SERVER_LINES into the server block (a limit_rate, locations)
#   private_nginx_stop DIR
# DIR must be readable by nginx's workers, which run as another user.

private_nginx_start() {
  local dir=$1 http_lines=${2:-} server_lines=${3:-}
  mkdir -p "$dir/www" "$dir/tmp"
  chmod 755 "$dir" "$dir/www"
  NGINX_PORT=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  NGINX_URL=http://127.0.0.1:$NGINX_PORT
  cat >"$dir/nginx.conf" <<CONF
worker_processes 2;
pid $dir/nginx.pid;
error_log $dir/error.log warn;
daemon on;
events { worker_connections 256; }
http {
    access_log off;
    client_body_temp_path $dir/tmp;
    proxy_temp_path $dir/tmp;
    fastcgi_temp_path $dir/tmp;
    uwsgi_temp_path $dir/tmp;
    scgi_temp_path $dir/tmp;
    default_type application/octet-stream;
    sendfile on;
    $http_lines
    server {
        listen 127.0.0.1:$NGINX_PORT;
        root $dir/www;
        $server_lines
    }
}
CONF
  local nginx
  nginx=$(command -v nginx || echo /usr/sbin/nginx)
  "$nginx" -p "$dir" -e "$dir/error.log" -c "$dir/nginx.conf"
  for _ in $(seq 50); do
    (exec 3<>"/dev/tcp/127.0.0.1/$NGINX_PORT") 2>/dev/null && return 0
    sleep 0.1
  done
  echo "private nginx did not start:" >&2
  cat "$dir/error.log" >&2
  return 1
}

private_nginx_stop() {
  local dir=$1
  [ -f "$dir/nginx.pid" ] && kill "$(cat "$dir/nginx.pid")" 2>/dev/null
  return 0
}
