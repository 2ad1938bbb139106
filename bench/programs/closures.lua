local c = 1
local s = 0
for i = 1, 10000000 do
  local f = function(x) return x + c end
  s = s + f(i)
end
print(s)
